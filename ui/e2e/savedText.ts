// Comparing a saved project's text with the document in a page.

/** The text without its save time, so that two saves of one document compare equal. */
export const withoutTimestamp = (text: string) => text.replace(/"timestamp": "[^"]*"/, '"timestamp": ""');

/**
 * A saved project's text as the open document writes it: a save adds each
 * audio file's path relative to the project ("relativePath"), which the
 * document in memory does not hold.
 */
export const withoutRelativePaths = (text: string) =>
  text.replace(/,\n\s*"relativePath": "(?:[^"\\]|\\.)*"/g, '').replace(/\n\s*"relativePath": "(?:[^"\\]|\\.)*",/g, '');
