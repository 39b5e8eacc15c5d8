// Which window this page is, told by its address.

export type WindowKind = 'main' | 'play-show';

export const PLAY_SHOW_QUERY = 'window=play-show';

/** `search` is location.search; the Play Show window's address has "window=play-show" in its query. */
export function windowKind(search: string): WindowKind {
  return search.includes(PLAY_SHOW_QUERY) ? 'play-show' : 'main';
}
