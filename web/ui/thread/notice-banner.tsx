import { TriangleAlertIcon } from "lucide-react";
import { Alert, AlertDescription } from "@/kit/alert";

/** The controller's notice above the composer. */
export function NoticeBanner({ notice }: { notice: string }) {
  return (
    <Alert data-slot="notice-banner" className="border-amber-500/50 bg-amber-500/10 text-amber-900 dark:text-amber-200">
      <TriangleAlertIcon aria-hidden />
      <AlertDescription className="text-current">{notice}</AlertDescription>
    </Alert>
  );
}
