// The path helpers live with the model; the views' imports stay as they were.
export { baseName, displayFileName, pathComponents, PROJECT_SUFFIX } from '../../model/paths';
