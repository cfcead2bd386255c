// Quick-action icons by key; an unknown key gets a generic sparkle.
import {
  AudioLines,
  Bell,
  CalendarClock,
  Image,
  Inbox,
  LineChart,
  Link,
  Map,
  MessagesSquare,
  NotebookPen,
  Presentation,
  Radar,
  Reply,
  Scale,
  Sparkles,
  Sunrise,
  Telescope,
  type LucideIcon,
} from "lucide-react";

export const SHORTCUT_ICONS: Readonly<Record<string, LucideIcon>> = {
  "audio-lines": AudioLines,
  bell: Bell,
  "calendar-clock": CalendarClock,
  image: Image,
  inbox: Inbox,
  "line-chart": LineChart,
  link: Link,
  map: Map,
  "messages-square": MessagesSquare,
  "notebook-pen": NotebookPen,
  presentation: Presentation,
  radar: Radar,
  reply: Reply,
  scale: Scale,
  sunrise: Sunrise,
  telescope: Telescope,
};

export function ShortcutIcon({ icon, className }: { icon: string; className?: string }) {
  const Icon = SHORTCUT_ICONS[icon] ?? Sparkles;
  return <Icon className={className} data-icon={SHORTCUT_ICONS[icon] ? icon : "sparkles"} aria-hidden />;
}
