// Asks which engine to retry a reply on, once per pending question; mounted once by the app shell.
import { useEffect, useState } from "react";
import { Button } from "@/kit/button";
import { Checkbox } from "@/kit/checkbox";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/kit/dialog";
import { Label } from "@/kit/label";
import { answerRetryEngine, useRetryAskIsImage, useRetryAskOpen } from "./retry-engine";

export function RetryEngineDialog() {
  const open = useRetryAskOpen();
  const askIsImage = useRetryAskIsImage();
  // Copied while open, so the wording does not change as the dialog closes.
  const [isImage, setIsImage] = useState(askIsImage);
  const [remember, setRemember] = useState(true);
  useEffect(() => {
    if (open) setIsImage(askIsImage);
  }, [open, askIsImage]);
  useEffect(() => {
    if (open) setRemember(true);
  }, [open]);

  return (
    <Dialog open={open} onOpenChange={(next) => !next && answerRetryEngine(null, false)}>
      <DialogContent className="sm:max-w-sm">
        <DialogHeader>
          <DialogTitle>{isImage ? "Make it with a cloud image model?" : "Use smarter cloud model?"}</DialogTitle>
          <DialogDescription>
            {isImage
              ? "Yes re-makes the image in the cloud. No re-makes it on this Mac."
              : "Yes re-runs this reply on a cloud model. No re-runs it on this Mac."}
          </DialogDescription>
        </DialogHeader>
        <div className="flex items-center gap-2">
          <Checkbox id="retry-remember" checked={remember} onCheckedChange={(value) => setRemember(value === true)} />
          <Label htmlFor="retry-remember">Remember my choice</Label>
        </div>
        <DialogFooter>
          <Button variant="outline" onClick={() => answerRetryEngine("local", remember)}>
            No
          </Button>
          <Button onClick={() => answerRetryEngine("cloud", remember)}>Yes</Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
