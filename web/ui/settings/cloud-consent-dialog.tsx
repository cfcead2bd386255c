// The one question before anything goes to cloud AI. It is open while some caller waits for the answer;
// every way of closing it other than "Allow" answers no, so no caller waits for ever.

import { answerCloudConsent, CLOUD_AI_CONSENT_TITLE, cloudAiDisclosure, useCloudConsentPending } from "@/engine/controller/consent";
import { Button } from "@/kit/button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/kit/dialog";
import { openLinkFromClick } from "@/kit/external-link";
import { PRIVACY_URL } from "@/ui/sign-in/sign-in-links";

export function CloudConsentDialog() {
  const pending = useCloudConsentPending();
  return (
    <Dialog open={pending} onOpenChange={(open) => !open && answerCloudConsent(false)}>
      <DialogContent showCloseButton={false}>
        <DialogHeader>
          <DialogTitle>{CLOUD_AI_CONSENT_TITLE}</DialogTitle>
          <DialogDescription>{cloudAiDisclosure("Mac")}</DialogDescription>
        </DialogHeader>
        <DialogFooter className="sm:justify-between">
          <Button variant="link" className="px-0" asChild>
            <a href={PRIVACY_URL} target="_blank" rel="noopener noreferrer" onClick={(event) => openLinkFromClick(event, PRIVACY_URL)}>
              Privacy Policy
            </a>
          </Button>
          <div className="flex flex-col-reverse gap-2 sm:flex-row">
            <Button variant="outline" onClick={() => answerCloudConsent(false)}>
              Not now
            </Button>
            <Button onClick={() => answerCloudConsent(true)}>Allow</Button>
          </div>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
