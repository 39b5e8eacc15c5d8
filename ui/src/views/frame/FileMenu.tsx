import { FilePlus, FolderOpen, SlidersHorizontal } from 'lucide-react';
import { useState } from 'react';
import { windowModel } from '../../model';
import { useLifecycle } from '../common/model';
import { baseName } from '../common/paths';
import { keyHint, SHORTCUTS } from './keyHints';
import { MenuBarSlot } from './MenuBarSlot';
import { openPatchSetup } from '../common/overlays';
import { openProject, startNewProject } from '../common/projectActions';

export const FILE_MENU = {
  button: 'File',
  new: 'New...',
  open: 'Open...',
  recent: 'Open Recent',
  save: 'Save',
  saveAs: 'Save As...',
  exportPlayShow: 'Export Play Show...',
  exportTag: '.orblp',
  patchSetup: 'Patch Setup...',
} as const;

export function FileMenu() {
  const [open, setOpen] = useState(false);
  const recentFiles = useLifecycle((s) => s.recentFiles);

  // Each item closes the menu first, then runs.
  const item = (run: () => void) => () => {
    setOpen(false);
    run();
  };
  const lifecycle = () => windowModel().lifecycle;

  return (
    <MenuBarSlot title={FILE_MENU.button} open={open} setOpen={setOpen}>
      <button type="button" role="menuitem" className="orb-menu__item" onClick={item(() => void startNewProject())}>
        <FilePlus size={15} />
        <span className="orb-menu__label">{FILE_MENU.new}</span>
      </button>
      <button type="button" role="menuitem" className="orb-menu__item" onClick={item(() => openProject())}>
        <FolderOpen size={15} />
        <span className="orb-menu__label">{FILE_MENU.open}</span>
        <span className="orb-menu__hint">{keyHint(SHORTCUTS.open)}</span>
      </button>
      {recentFiles.length > 0 && (
        <>
          <div className="orb-menu__heading">{FILE_MENU.recent}</div>
          {recentFiles.map((path) => (
            <button
              key={path}
              type="button"
              role="menuitem"
              className="orb-menu__item orb-menu__item--indent"
              title={path}
              data-testid="recent-file"
              onClick={item(() => openProject(path))}
            >
              <span className="orb-menu__label">{baseName(path)}</span>
            </button>
          ))}
        </>
      )}
      <div className="orb-menu__sep" role="separator" />
      <button type="button" role="menuitem" className="orb-menu__item orb-menu__item--indent" onClick={item(() => void lifecycle().saveProject())}>
        <span className="orb-menu__label">{FILE_MENU.save}</span>
        <span className="orb-menu__hint">{keyHint(SHORTCUTS.save)}</span>
      </button>
      <button type="button" role="menuitem" className="orb-menu__item orb-menu__item--indent" onClick={item(() => void lifecycle().saveProjectAs())}>
        <span className="orb-menu__label">{FILE_MENU.saveAs}</span>
        <span className="orb-menu__hint">{keyHint(SHORTCUTS.saveAs)}</span>
      </button>
      <button
        type="button"
        role="menuitem"
        className="orb-menu__item orb-menu__item--indent orb-menu__item--export"
        onClick={item(() => void lifecycle().exportPlayShow())}
      >
        <span className="orb-menu__label">{FILE_MENU.exportPlayShow}</span>
        <span className="orb-menu__tag">{FILE_MENU.exportTag}</span>
      </button>
      <div className="orb-menu__sep" role="separator" />
      <button type="button" role="menuitem" className="orb-menu__item" onClick={item(openPatchSetup)}>
        <SlidersHorizontal size={15} />
        <span className="orb-menu__label">{FILE_MENU.patchSetup}</span>
      </button>
    </MenuBarSlot>
  );
}
