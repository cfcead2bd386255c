// The date and time as the assistant is told them, in the page's "en-GB" formats. The formatter decides
// the punctuation (engines differ, e.g. a comma after the weekday), so nothing here rebuilds it by hand.

export interface Clock {
  dateHuman: string;
  timeHuman: string;
  timeZone: string;
  timeZoneAbbr: string;
}

const LOCALE = "en-GB";

function shortZoneName(date: Date, timeZone: string): string | undefined {
  const parts = new Intl.DateTimeFormat(LOCALE, { timeZone, timeZoneName: "short" }).formatToParts(date);
  const name = parts.find((part) => part.type === "timeZoneName")?.value.trim();
  return name ? name : undefined;
}

export function clockFor(date: Date, timeZone: string): Clock {
  const dateHuman = new Intl.DateTimeFormat(LOCALE, {
    weekday: "long",
    day: "numeric",
    month: "long",
    year: "numeric",
    timeZone,
  }).format(date);
  const timeHuman = new Intl.DateTimeFormat(LOCALE, {
    hour: "2-digit",
    minute: "2-digit",
    hourCycle: "h23",
    timeZone,
  }).format(date);
  return { dateHuman, timeHuman, timeZone, timeZoneAbbr: shortZoneName(date, timeZone) ?? timeZone };
}

/** The device's own IANA zone, as every clock of this application uses. */
export function localTimeZone(): string {
  return Intl.DateTimeFormat().resolvedOptions().timeZone;
}

export function stampMessage(text: string, clock: Clock): string {
  return `[${clock.dateHuman}, ${clock.timeHuman}]\n${text}`;
}
