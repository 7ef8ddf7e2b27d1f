// Runs before the first paint, so the page's static frame is drawn in the chosen theme; the
// interface applies the same stored value again when it starts.
try {
  var theme = localStorage.getItem('vantrel-theme');
  if (theme === 'light' || theme === 'system') document.documentElement.setAttribute('data-theme', theme);
} catch (e) {
  // Storage denied: the dark default stands.
}
