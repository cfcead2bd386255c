// The home view's warning line above the composer: the same banner the chat shows for the notice.
import { NoticeBanner as ChatNoticeBanner } from "@/ui/thread/notice-banner";

export function NoticeBanner({ text }: { text: string }) {
  return <ChatNoticeBanner notice={text} />;
}
