// The phone's remote page: a page of its own, so it carries none of the editor.
import { createRoot } from 'react-dom/client';
import { readPairing, RemoteClient, socketUrl, type PageSocket } from './remoteClient';
import { RemotePage } from './RemotePage';

const pairing = readPairing(window.location.hash);
const client = new RemoteClient(pairing, pairing ? socketUrl(window.location.href, pairing.instanceId) : '', {
  openSocket: (url) => new WebSocket(url) as unknown as PageSocket,
  setTimer: (callback, delay) => window.setTimeout(callback, delay),
  clearTimer: (handle) => window.clearTimeout(handle),
});
document.addEventListener('visibilitychange', () => {
  if (document.visibilityState === 'visible') client.wake();
});
window.addEventListener('online', () => client.wake());
client.start();
createRoot(document.getElementById('remote-root')!).render(<RemotePage client={client} />);
