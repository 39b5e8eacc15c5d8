import { RefreshCw } from 'lucide-react';
import { windowModel } from '../../model';
import { useDevices } from '../common/model';
import { refreshNetworkInterfaces } from '../network/interfaces';

export const SCAN_HARDWARE = 'Scan Hardware';

export function ScanButton() {
  const loading = useDevices((s) => s.isLoadingDevices);
  return (
    <button
      type="button"
      className="orb-btn orb-patch__scan"
      title={SCAN_HARDWARE}
      aria-label={SCAN_HARDWARE}
      disabled={loading}
      onClick={() => {
        void windowModel().devices.refresh();
        void refreshNetworkInterfaces();
      }}
    >
      <RefreshCw size={15} className={loading ? 'orb-spin' : undefined} />
    </button>
  );
}

/** A page's heading and text; pages that route hardware carry the scan button. */
export function PageHead({ title, text, scan }: { title: string; text: string; scan?: boolean }) {
  return (
    <div className="orb-patch__head">
      <div>
        <h2 className="orb-patch__title">{title}</h2>
        <p className="orb-patch__text">{text}</p>
      </div>
      {scan && <ScanButton />}
    </div>
  );
}
