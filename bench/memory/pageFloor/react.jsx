// The home's markup at rest rendered by React, element by element, after the page's one message
// to the window: what React costs a page before any code of the program runs.
import { createElement } from 'react';
import { createRoot } from 'react-dom/client';
import markup from './homeAtRest.html?raw';

const PROPS = { class: 'className', for: 'htmlFor', 'fill-rule': 'fillRule', viewbox: 'viewBox' };

function element(node, key) {
  if (node.nodeType === Node.TEXT_NODE) return node.nodeValue;
  if (node.nodeType !== Node.ELEMENT_NODE) return null;
  const props = { key };
  for (const { name, value } of node.attributes) props[PROPS[name] ?? name] = value;
  if (node.localName === 'select') props.defaultValue = node.querySelector('option')?.value;
  return createElement(node.localName, props, ...[...node.childNodes].map(element));
}

const parsed = new DOMParser().parseFromString(`<body>${markup}</body>`, 'text/html');
window.webkit.messageHandlers.bare.postMessage(JSON.stringify({ hello: 1 })).then(() => {
  createRoot(document.getElementById('root')).render([...parsed.body.childNodes].map(element));
});
