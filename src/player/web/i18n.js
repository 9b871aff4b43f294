// The page's texts in the interface's language, for every script of the page: t('…') gives the
// translation of a source text from the table texts.js sets (the program makes it, in the
// language of the moment), or the text itself; %1, %2, ... take the arguments after the text.

export function t(text, ...args) {
  const texts = globalThis.QELVU_TEXTS || {};
  const translated = Object.prototype.hasOwnProperty.call(texts, text) ? texts[text] : text;
  return translated.replace(/%(\d)/g, function (whole, n) {
    return n >= 1 && n <= args.length ? String(args[n - 1]) : whole;
  });
}
