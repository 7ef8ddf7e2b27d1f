// The application's icon, shared by the home screen's brand and the editor's top bar.

/** The icon as an inline SVG image: a blue rounded square with an open frame and a diagonal pen. */
export function APP_ICON({ className }: { className?: string }) {
  return (
    <svg className={className} viewBox="0 0 1024 1024" width="1024" height="1024" aria-hidden="true">
      <rect width="1024" height="1024" rx="204.8" fill="#316AF4" />
      <path
        fill="#FFFFFF"
        fillRule="evenodd"
        d="M232 296 H560 V360 H296 V728 H664 V464 H728 V792 H232 Z"
      />
      <path
        fill="#FFFFFF"
        fillRule="evenodd"
        d="M770 190 L834 254 L520 568 L404 620 L456 504 Z M750 254 L770 274 L560 484 L540 464 Z"
      />
    </svg>
  );
}
