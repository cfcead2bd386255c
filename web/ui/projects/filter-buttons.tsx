// A row of filter buttons, shown capitalised, the current one pressed.

import { Button } from "@/kit/button";

export function FilterButtons<T extends string>({ filters, value, onChange }: { filters: readonly T[]; value: T; onChange(value: T): void }) {
  return (
    <div role="group" aria-label="Filter" className="flex gap-1">
      {filters.map((filter) => (
        <Button key={filter} size="sm" variant={filter === value ? "secondary" : "ghost"} aria-pressed={filter === value} onClick={() => onChange(filter)}>
          {filter.charAt(0).toUpperCase() + filter.slice(1)}
        </Button>
      ))}
    </div>
  );
}
