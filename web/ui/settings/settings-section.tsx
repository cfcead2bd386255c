// The card every settings section sits in, and the labelled rows inside it.

import type { ComponentType, ReactNode } from "react";
import { Label } from "@/kit/label";
import { Switch } from "@/kit/switch";
import { mergeClassNames } from "@/kit/utils";

export interface SettingsSectionProps {
  icon: ComponentType<{ className?: string }>;
  title: string;
  description: ReactNode;
  children?: ReactNode;
  /** Beside the title, on the right (the memory card's switch). */
  corner?: ReactNode;
  id?: string;
}

export function SettingsSection({ icon: Icon, title, description, children, corner, id }: SettingsSectionProps) {
  const headingId = `settings-${title.toLowerCase().replace(/[^a-z]+/g, "-")}`;
  return (
    <section id={id} aria-labelledby={headingId} data-slot="settings-section" className="rounded-xl border bg-card p-5 text-card-foreground shadow-xs">
      <header className="flex items-start gap-3">
        <span className="flex size-8 shrink-0 items-center justify-center rounded-lg bg-primary text-primary-foreground">
          <Icon className="size-4" />
        </span>
        <div className="min-w-0 flex-1">
          <h2 id={headingId} className="text-sm font-semibold">
            {title}
          </h2>
          <p className="text-sm text-muted-foreground">{description}</p>
        </div>
        {corner}
      </header>
      {children !== undefined && <div className="mt-4 grid gap-4">{children}</div>}
    </section>
  );
}

export interface SwitchRowProps {
  id: string;
  label: string;
  help?: ReactNode;
  checked: boolean;
  disabled?: boolean;
  onCheckedChange(on: boolean): void;
  className?: string;
}

/** A label with its help text on the left and a switch on the right. */
export function SwitchRow({ id, label, help, checked, disabled, onCheckedChange, className }: SwitchRowProps) {
  return (
    <div className={mergeClassNames("flex items-start justify-between gap-4", className)}>
      <div className="grid gap-1">
        <Label htmlFor={id}>{label}</Label>
        {help !== undefined && <p className="text-xs text-muted-foreground">{help}</p>}
      </div>
      <Switch id={id} checked={checked} disabled={disabled} onCheckedChange={onCheckedChange} />
    </div>
  );
}

/** A label above its field. */
export function FieldRow({ id, label, help, children }: { id: string; label: string; help?: ReactNode; children: ReactNode }) {
  return (
    <div className="grid gap-1.5">
      <Label htmlFor={id}>{label}</Label>
      {children}
      {help !== undefined && <p className="text-xs text-muted-foreground">{help}</p>}
    </div>
  );
}
