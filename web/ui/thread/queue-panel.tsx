import { ListIcon, PencilIcon, Trash2Icon } from "lucide-react";
import type { QueueItem as QueuedMessage } from "@/records/controller-types";
import {
  Queue,
  QueueItem,
  QueueItemAction,
  QueueItemActions,
  QueueItemContent,
  QueueItemIndicator,
  QueueList,
  QueueSection,
  QueueSectionContent,
  QueueSectionLabel,
  QueueSectionTrigger,
} from "@/kit/queue";

/** The messages typed while a reply streams; the controller sends them one by one when it ends. */
export function QueuePanel({
  items,
  onEdit,
  onRemove,
}: {
  items: QueuedMessage[];
  onEdit(item: QueuedMessage): void;
  onRemove(item: QueuedMessage): void;
}) {
  return (
    <Queue data-slot="queue-panel">
      <QueueSection>
        <QueueSectionTrigger>
          <QueueSectionLabel
            count={items.length}
            label={items.length === 1 ? "queued message" : "queued messages"}
            icon={<ListIcon aria-hidden className="size-4" />}
          />
          <span className="text-xs font-normal">Sends when the reply finishes</span>
        </QueueSectionTrigger>
        <QueueSectionContent>
          <QueueList>
            {items.map((item) => (
              <QueueItem key={item.id}>
                <div className="flex items-center gap-2">
                  <QueueItemIndicator />
                  <QueueItemContent>{item.text}</QueueItemContent>
                  <QueueItemActions>
                    <QueueItemAction aria-label="Edit queued message" onClick={() => onEdit(item)}>
                      <PencilIcon className="size-3.5" />
                    </QueueItemAction>
                    <QueueItemAction aria-label="Remove queued message" onClick={() => onRemove(item)}>
                      <Trash2Icon className="size-3.5" />
                    </QueueItemAction>
                  </QueueItemActions>
                </div>
              </QueueItem>
            ))}
          </QueueList>
        </QueueSectionContent>
      </QueueSection>
    </Queue>
  );
}
