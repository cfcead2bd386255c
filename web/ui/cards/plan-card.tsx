import { CircleCheckIcon, CircleDashedIcon, Loader2Icon } from "lucide-react";
import type { PlanItem } from "@/records/reply-cards";
import { Plan, PlanContent, PlanHeader, PlanTitle, PlanTrigger } from "@/kit/plan";
import { mergeClassNames } from "@/kit/utils";
import { NamedIcon } from "./named-icon";

function ItemIcon({ status, live }: { status: PlanItem["status"]; live: boolean }) {
  if (status === "completed") return <NamedIcon icon={CircleCheckIcon} label="Done" className="text-muted-foreground" />;
  if (status === "in_progress") {
    return live ? (
      <NamedIcon icon={Loader2Icon} label="In progress" className="animate-spin" />
    ) : (
      <NamedIcon icon={CircleDashedIcon} label="Stopped" className="text-foreground" />
    );
  }
  return <NamedIcon icon={CircleDashedIcon} label="Pending" className="text-muted-foreground/50" />;
}

/** The assistant's plan for a reply; its title shimmers while the reply still works through it. */
export function PlanCard({ items, live }: { items: PlanItem[]; live: boolean }) {
  const done = items.filter((item) => item.status === "completed").length;
  const working = live && done < items.length;
  const count = `${done} of ${items.length} done`;
  return (
    <Plan defaultOpen isStreaming={working} className="w-full">
      <PlanHeader className="items-center">
        {working ? (
          <PlanTitle className="text-sm">{`Plan · ${count}`}</PlanTitle>
        ) : (
          <div data-slot="plan-title" className="text-sm leading-none font-semibold">
            Plan · <span className="font-normal text-muted-foreground">{count}</span>
          </div>
        )}
        <PlanTrigger />
      </PlanHeader>
      <PlanContent>
        <ol className="flex flex-col gap-2 text-sm">
          {items.map((item, index) => (
            <li key={index} className="flex items-start gap-2">
              <span className="mt-0.5">
                <ItemIcon status={item.status} live={live} />
              </span>
              <span
                className={mergeClassNames(
                  item.status === "completed" && "text-muted-foreground",
                  item.status === "in_progress" && "text-foreground",
                  item.status === "pending" && "text-foreground/80",
                )}
              >
                {item.content}
              </span>
            </li>
          ))}
        </ol>
      </PlanContent>
    </Plan>
  );
}
