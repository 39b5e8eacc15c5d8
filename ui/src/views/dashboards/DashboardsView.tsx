import { useDocument } from '../common/model';
import { DashboardBuilder } from './DashboardBuilder';
import { NewDashboardForm } from './NewDashboardForm';
import './dashboard.css';

/** The Dashboards view: the "New Dashboard" form until the dashboard is set up, then the builder. */
export function DashboardsView() {
  const ready = useDocument((s) => s.doc.config.isInitialized);
  return ready ? <DashboardBuilder /> : <NewDashboardForm />;
}
