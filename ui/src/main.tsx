import { startWindow } from './views/start';

void startWindow(document.getElementById('root')!);
