import { useStore } from 'zustand';
import type { RemoteLink, RemoteLinkState } from '../../model';

/** A piece of the remote link's state, as a React hook. */
export function useRemote<T>(link: RemoteLink, selector: (s: RemoteLinkState) => T): T {
  return useStore(link.state, selector);
}
