// Connector names as the home view words them ("Connect Gmail or Outlook").
const NAMES: Readonly<Record<string, string>> = { gmail: "Gmail", outlook: "Outlook", "google-calendar": "Calendar" };

export function connectorDisplayName(id: string): string {
  return NAMES[id] ?? id;
}

export function connectNames(ids: readonly string[]): string {
  return ids.map(connectorDisplayName).join(" or ");
}
