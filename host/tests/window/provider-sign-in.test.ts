// Provider sign-in as a user does it in a build against the cloud stand-in: "Continue with Google" opens the
// stand-in's provider page in the browser (plain http on loopback, admitted only in such builds), the test
// plays the browser and follows the redirect into the deep link, and a second launch hands that link to the
// running window, which is then signed in.
import { startBus, type Bus } from "./bus";
import { withCloud } from "./cloud-stand-in";
import { launch, onlyReport, runInPage, sandbox, until } from "./harness";


describe("provider sign-in against the cloud stand-in", () => {
  let bus: Bus;
  const cloud = withCloud();
  beforeAll(async () => {
    bus = await startBus();
  });
  afterAll(async () => {
    bus?.stop();
  });

  it("goes from the button through the browser and the deep link to a signed-in window", async () => {
    const box = sandbox();
    const env = { ...box.env, DBUS_SESSION_BUS_ADDRESS: bus.address, MORVO_SECRET_STORE_FILE: `${box.dir}/secrets.json` };
    const window = runInPage(
      box,
      async (report) => {
        const deadline = Date.now() + 90_000;
        const waitFor = async <T>(find: () => T | null | undefined, what: string): Promise<T> => {
          for (;;) {
            const found = find();
            if (found) return found;
            if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}: ${document.body.innerText}`);
            await new Promise((done) => setTimeout(done, 100));
          }
        };
        const google = await waitFor(
          () => [...document.querySelectorAll("button")].find((b) => b.textContent?.trim() === "Continue with Google" && !b.disabled),
          "the Google button",
        );
        google.click();
        const menu = await waitFor(() => document.querySelector("[data-slot=account-menu]"), "the account menu");
        await waitFor(() => (menu.textContent?.includes("@") ? menu : null), "the address in the account menu");
        await report({ menu: menu.textContent });
      },
      { args: ["--test-single-instance"], env, timeoutMs: 120_000 },
    );
    const address = await until("the provider page to be opened", () => box.opened()[0]);
    const page = new URL(address);
    expect(`${page.protocol}//${page.host}`).toBe(cloud.url);
    // The browser: the stand-in's page asks for an address, and answers it with a redirect to the deep link.
    page.searchParams.set("email", "provider@example.com");
    const answer = await fetch(page, { redirect: "manual" });
    expect(answer.status).toBe(302);
    const link = answer.headers.get("location")!;
    expect(link).toMatch(/^vedadav-desktop:\/\/auth\?.*code=/);
    const second = await launch([link], env, 30_000);
    expect(second.code, second.stderr).toBe(0);
    expect(onlyReport(await window)).toEqual({ menu: "provider@example.com" });
  });
});
