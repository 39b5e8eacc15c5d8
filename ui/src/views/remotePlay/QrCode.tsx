// A QR code of a text, drawn by the qrcode package (loaded when first needed,
// so the rest of the window does not carry it).
import { useEffect, useState } from 'react';

export const QR_ALT = 'QR code of the phone address';

export function QrCode({ text, size = 168 }: { text: string; size?: number }) {
  const [svg, setSvg] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    import('qrcode')
      .then((qr) => qr.toString(text, { type: 'svg', margin: 2, errorCorrectionLevel: 'M', color: { dark: '#000000', light: '#ffffff' } }))
      .then(
        (made) => {
          if (live) setSvg(made);
        },
        (err: unknown) => console.error('Failed to draw the QR code:', err),
      );
    return () => {
      live = false;
    };
  }, [text]);
  return (
    <div className="orb-remote-qr" style={{ width: size, height: size }} data-testid="remote-qr">
      {svg && <img src={`data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`} width={size} height={size} alt={QR_ALT} />}
    </div>
  );
}
