// The six scripts and the object model under them, over fake stores: what each script asks the stores for
// and what it answers. The same scripts run against the real stores in the host's unit tests.
process.env.TZ = "America/New_York";

import { test, describe } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import vm from "node:vm";

const here = new URL(".", import.meta.url);
const read = (path) => readFileSync(new URL(path, here), "utf8");
const model = read("object_model.js");
const prelude = read("../../src/native/scripts/prelude.js");
const handler = (tool) => read(`../../src/native/scripts/${tool}.js`);

const DAY = 86_400_000;
const HOUR = 3_600_000;

/** Fake stores that record every call; `data` holds what they answer. */
function fakeStores(data = {}) {
  const calls = [];
  const log = (name, args) => calls.push({ name, args: JSON.parse(JSON.stringify(args)) });
  const stores = {
    calendar: {
      calendars: () => (log("calendars", []), data.calendars ?? [{ id: "c1", name: "Personal" }]),
      defaultCalendar: () => (log("defaultCalendar", []), data.defaultCalendar ?? null),
      events: (id, from, to) => (log("events", [id, from, to]), (data.events ?? {})[id] ?? []),
      // A calendar keeps whole seconds, as the real one does.
      createEvent: (id, event) => (
        log("createEvent", [id, event]), { start: Math.floor(event.start / 1000) * 1000, end: Math.floor(event.end / 1000) * 1000 }
      ),
    },
    mail: {
      inbox: () => (log("inbox", []), data.messages ?? []),
      content: (id) => (log("content", [id]), (data.contents ?? {})[id] ?? ""),
      send: (message) => log("send", [message]),
    },
    notes: {
      notes: () => (log("notes", []), data.notes ?? []),
      plaintext: (id) => (log("plaintext", [id]), (data.texts ?? {})[id] ?? ""),
      folders: () => (log("folders", []), data.folders ?? []),
      createNote: (folder, name, body) => log("createNote", [folder, name, body]),
    },
  };
  return { stores, calls, named: (name) => calls.filter((c) => c.name === name).map((c) => c.args) };
}

/** Runs one tool's script (prelude + handler) as the scripting host would, answering the parsed result. */
function runTool(tool, input, fake = fakeStores()) {
  const context = vm.createContext({ __morvoStores: fake.stores });
  vm.runInContext(`${model}\n${prelude}\n${handler(tool)}`, context);
  return JSON.parse(context.run([JSON.stringify(input)]));
}

/** Runs arbitrary code against the model, for the calls no script makes. */
function runCode(code, fake = fakeStores()) {
  const context = vm.createContext({ __morvoStores: fake.stores });
  vm.runInContext(model, context);
  return vm.runInContext(code, context);
}

const event = (summary, start, hours = 1, extra = {}) => ({
  summary,
  start: Date.parse(start),
  end: Date.parse(start) + hours * HOUR,
  allDay: false,
  location: null,
  ...extra,
});

describe("calendar listing", () => {
  test("defaults to the next 7 days from now and asks the store for exactly that range", () => {
    const fake = fakeStores();
    const before = Date.now();
    const answer = runTool("apple_calendar_list_events", {}, fake);
    const after = Date.now();
    assert.deepEqual(answer, { count: 0, events: [] });
    const [[id, from, to]] = fake.named("events");
    assert.equal(id, "c1");
    assert.ok(from >= before && from <= after, "starts now");
    assert.equal(to - from, 7 * DAY);
  });

  test("counts every match but answers the first 25 by start, across calendars", () => {
    const starts = Array.from({ length: 30 }, (_, i) => new Date(Date.UTC(2026, 10, 2, 0) + i * HOUR).toISOString());
    const shuffled = starts.map((s, i) => event(`m${i}`, s)).reverse();
    const fake = fakeStores({
      calendars: [{ id: "a", name: "Work" }, { id: "b", name: "Home" }],
      events: { a: shuffled.slice(0, 17), b: shuffled.slice(17) },
    });
    const answer = runTool("apple_calendar_list_events", { start: "2026-11-01", end: "2026-11-08" }, fake);
    assert.equal(answer.count, 30);
    assert.equal(answer.events.length, 25);
    assert.deepEqual(answer.events.map((e) => e.start), starts.slice(0, 25));
    assert.deepEqual(new Set(answer.events.map((e) => e.calendar)), new Set(["Work", "Home"]));
  });

  test("matches titles without regard to case and keeps only events overlapping the range", () => {
    const fake = fakeStores({
      events: {
        c1: [
          event("weekly standup", "2026-11-16T14:00:00Z", 1, { location: "Room 4" }),
          event("Lunch", "2026-11-16T17:00:00Z"),
          event("standup ends at the start", "2026-11-16T04:00:00Z"), // ends 05:00Z, the range's start
          event("standup starts at the end", "2026-11-17T05:00:00Z"),
        ],
      },
    });
    const answer = runTool("apple_calendar_list_events", { start: "2026-11-16", end: "2026-11-17", query: "STANDUP" }, fake);
    assert.deepEqual(answer, {
      count: 1,
      events: [
        {
          title: "weekly standup",
          start: "2026-11-16T14:00:00.000Z",
          end: "2026-11-16T15:00:00.000Z",
          allDay: false,
          location: "Room 4",
          calendar: "Personal",
        },
      ],
    });
  });

  test("reads a bare day as local midnight, date-times without offset as local, and keeps offsets", () => {
    const cases = [
      ["2026-11-16", "2026-11-16T05:00:00.000Z"],
      ["2026-11-16T15:00:00", "2026-11-16T20:00:00.000Z"],
      ["2026-11-16T15:00:00Z", "2026-11-16T15:00:00.000Z"],
      ["2026-11-16T15:00:00+01:00", "2026-11-16T14:00:00.000Z"],
      ["2026-07-01", "2026-07-01T04:00:00.000Z"],
    ];
    for (const [start, expected] of cases) {
      const fake = fakeStores();
      runTool("apple_calendar_list_events", { start }, fake);
      assert.equal(new Date(fake.named("events")[0][1]).toISOString(), expected, start);
    }
  });

  test("refuses dates it cannot read", () => {
    const cases = [
      [{ start: "next tuesday" }, /start is not a valid date/],
      [{ start: "2026-02-30" }, /start is not a valid date/],
      [{ start: "2026-11-16", end: "soon" }, /end is not a valid date/],
    ];
    for (const [input, error] of cases) {
      const fake = fakeStores();
      assert.throws(() => runTool("apple_calendar_list_events", input, fake), error, JSON.stringify(input));
      assert.deepEqual(fake.named("events"), []);
    }
  });

  test("clips long titles and locations without splitting a character", () => {
    const title = "a".repeat(119) + "😀" + "tail";
    const fake = fakeStores({ events: { c1: [event(title, "2026-11-16T14:00:00Z", 1, { location: "b".repeat(130) })] } });
    const [row] = runTool("apple_calendar_list_events", { start: "2026-11-16" }, fake).events;
    assert.equal(row.title, "a".repeat(119) + "…");
    assert.equal(row.location, "b".repeat(120) + "…");
  });
});

describe("calendar event creation", () => {
  const cases = [
    {
      name: "an all-day event without an end lasts one day",
      input: { title: "Holiday", start: "2026-11-16", all_day: true },
      event: { summary: "Holiday", start: Date.parse("2026-11-16T05:00:00Z"), end: Date.parse("2026-11-17T05:00:00Z"), allDay: true },
    },
    {
      name: "a timed event without an end lasts one hour",
      input: { title: "Call", start: "2026-11-16T15:00:00", location: "Desk", notes: "bring notes" },
      event: {
        summary: "Call",
        start: Date.parse("2026-11-16T20:00:00Z"),
        end: Date.parse("2026-11-16T21:00:00Z"),
        allDay: false,
        location: "Desk",
        description: "bring notes",
      },
    },
    {
      name: "an explicit end is kept",
      input: { title: 42, start: "2026-11-16T15:00:00Z", end: "2026-11-16T15:30:00Z" },
      event: { summary: "42", start: Date.parse("2026-11-16T15:00:00Z"), end: Date.parse("2026-11-16T15:30:00Z"), allDay: false },
    },
  ];
  for (const c of cases) {
    test(c.name, () => {
      const fake = fakeStores({ calendars: [{ id: "a", name: "Work" }, { id: "b", name: "Home" }], defaultCalendar: "b" });
      const answer = runTool("apple_calendar_create_event", c.input, fake);
      assert.deepEqual(fake.named("createEvent"), [["b", c.event]]);
      assert.deepEqual(answer, {
        created: true,
        title: c.event.summary,
        start: new Date(c.event.start).toISOString(),
        end: new Date(c.event.end).toISOString(),
        calendar: "Home",
      });
    });
  }

  test("answers the times the calendar kept, not the ones it was given", () => {
    const fake = fakeStores();
    const answer = runTool("apple_calendar_create_event", { title: "x", start: "2026-11-16T14:00:00.123Z", end: "2026-11-16T15:00:00.987Z" }, fake);
    assert.equal(fake.named("createEvent")[0][1].start, Date.parse("2026-11-16T14:00:00.123Z"));
    assert.deepEqual([answer.start, answer.end], ["2026-11-16T14:00:00.000Z", "2026-11-16T15:00:00.000Z"]);
  });

  test("uses the first calendar when there is no default", () => {
    const fake = fakeStores({ calendars: [{ id: "a", name: "Work" }, { id: "b", name: "Home" }] });
    assert.equal(runTool("apple_calendar_create_event", { title: "x", start: "2026-11-16" }, fake).calendar, "Work");
    assert.equal(fake.named("createEvent")[0][0], "a");
  });

  test("refuses a missing or unreadable start or end, or an end before the start, and creates nothing", () => {
    const cases = [
      [{ title: "x" }, /start is not a valid date/],
      [{ title: "x", start: "" }, /start is not a valid date/],
      [{ title: "x", start: "2026-11-16", end: "later" }, /end is not a valid date/],
      [{ title: "x", start: "2026-11-16T15:00:00Z", end: "2026-11-16T14:59:59Z" }, /end is before start/],
      [{ title: "x", start: "2026-11-16", end: "2026-11-15", all_day: true }, /end is before start/],
    ];
    for (const [input, error] of cases) {
      const fake = fakeStores();
      assert.throws(() => runTool("apple_calendar_create_event", input, fake), error);
      assert.deepEqual(fake.named("createEvent"), []);
    }
  });
});

describe("mail search", () => {
  const messages = Array.from({ length: 20 }, (_, i) => ({
    id: `m${i}`,
    sender: i % 2 ? "Ada <ada@example.org>" : "Bob <bob@example.org>",
    subject: i === 3 ? "Quarterly REPORT" : `note ${i}`,
    received: Date.UTC(2026, 10, 20) - i * HOUR,
    read: i % 3 !== 0,
  }));

  test("a limit is always 1 to 10, default 5", () => {
    const cases = [[undefined, 5], [0, 5], [-3, 5], ["abc", 5], [null, 5], [25, 10], [3.7, 3], [1, 1]];
    for (const [limit, expected] of cases) {
      const answer = runTool("apple_mail_search", limit === undefined ? {} : { limit }, fakeStores({ messages }));
      assert.equal(answer.count, expected, `limit ${limit}`);
      assert.equal(answer.messages.length, expected, `limit ${limit}`);
    }
  });

  test("finds the query in subject or sender without regard to case, in the store's order", () => {
    const cases = [
      [{ query: "  report " }, ["m3"]],
      [{ query: "ADA", limit: 3 }, ["m1", "m3", "m5"]],
      [{ unread_only: true, limit: 10 }, ["m0", "m3", "m6", "m9", "m12", "m15", "m18"]],
      [{ query: "ada", unread_only: true }, ["m3", "m9", "m15"]],
      [{ query: "nobody" }, []],
    ];
    for (const [input, ids] of cases) {
      const fake = fakeStores({ messages });
      const answer = runTool("apple_mail_search", input, fake);
      assert.equal(answer.count, ids.length, JSON.stringify(input));
      assert.deepEqual(fake.named("content").map(([id]) => id), ids, JSON.stringify(input));
    }
  });

  test("answers each row's fields, clipped", () => {
    const fake = fakeStores({ messages: [messages[3]], contents: { m3: "x".repeat(301) } });
    assert.deepEqual(runTool("apple_mail_search", {}, fake).messages, [
      {
        from: "Ada <ada@example.org>",
        subject: "Quarterly REPORT",
        date: new Date(messages[3].received).toISOString(),
        read: false,
        preview: "x".repeat(300) + "…",
      },
    ]);
  });
});

describe("mail sending", () => {
  test("hands the message with its recipients to the store once", () => {
    const fake = fakeStores();
    const input = { to: ["a@example.org", "b@example.org"], cc: ["c@example.org"], subject: "Hi", body: "line 1\nline 2" };
    assert.deepEqual(runTool("apple_mail_send", input, fake), { sent: true, to: input.to, subject: "Hi" });
    assert.deepEqual(fake.named("send"), [
      [{ subject: "Hi", content: "line 1\nline 2", to: ["a@example.org", "b@example.org"], cc: ["c@example.org"] }],
    ]);
  });

  test("refuses a message without recipients and sends nothing", () => {
    for (const to of [[], undefined, "a@example.org"]) {
      const fake = fakeStores();
      assert.throws(() => runTool("apple_mail_send", { to, subject: "s", body: "b" }, fake), /^Error: no recipients$/);
      assert.deepEqual(fake.named("send"), []);
    }
  });
});

describe("notes", () => {
  const notes = [
    { id: "n1", name: "Groceries", modified: Date.UTC(2026, 10, 3) },
    { id: "n2", name: "Trip", modified: Date.UTC(2026, 10, 2) },
    { id: "n3", name: "Ideas", modified: Date.UTC(2026, 10, 1) },
  ];
  const texts = { n1: "milk, eggs", n2: "Pack the TENT", n3: "x".repeat(401) };

  test("search matches name or text without regard to case", () => {
    const cases = [
      [{ query: "tent" }, ["Trip"]],
      [{ query: "GROC" }, ["Groceries"]],
      [{ query: "" }, ["Groceries", "Trip", "Ideas"]],
      [{ query: "", limit: 2 }, ["Groceries", "Trip"]],
      [{ query: "nothing" }, []],
    ];
    for (const [input, titles] of cases) {
      const answer = runTool("apple_notes_search", input, fakeStores({ notes, texts }));
      assert.equal(answer.count, titles.length, JSON.stringify(input));
      assert.deepEqual(answer.notes.map((n) => n.title), titles, JSON.stringify(input));
    }
  });

  test("search answers each row's fields, clipped", () => {
    const answer = runTool("apple_notes_search", { query: "ideas" }, fakeStores({ notes, texts }));
    assert.deepEqual(answer.notes, [{ title: "Ideas", modified: "2026-11-01T00:00:00.000Z", preview: "x".repeat(400) + "…" }]);
  });

  test("creation writes one division per line, escaped, into the named or the default folder", () => {
    const body = "<div><h1>a &lt; b &amp; c&gt;</h1></div><div>one &amp; &lt;two&gt;</div><div><br></div><div>three</div>";
    const cases = [
      [{ folder: "Work" }, "Work", "Work"],
      [{ folder: "work" }, "Work", "work"],
      [{ folder: "Missing" }, null, "default"],
      [{}, null, "default"],
    ];
    for (const [extra, stored, answered] of cases) {
      const fake = fakeStores({ folders: ["Home", "Work"] });
      const answer = runTool("apple_notes_create", { title: "a < b & c>", body: "one & <two>\n\nthree", ...extra }, fake);
      assert.deepEqual(answer, { created: true, title: "a < b & c>", folder: answered });
      assert.deepEqual(fake.named("createNote"), [[stored, "a < b & c>", body]]);
    }
  });
});

describe("the object model", () => {
  test("throws for anything the scripts do not use", () => {
    const cases = [
      'Application("Reminders")',
      'Application("Calendar").calendars()[0].color()',
      'Application("Calendar").calendars()[0].events()',
      'Application("Calendar").Event({ color: "red" })',
      'Application("Calendar").calendars()[0].events.push({})',
      'Application("Mail").inbox.messages.whose({ subject: { _beginsWith: "a" } })()',
      'Application("Mail").inbox.messages.whose({ subject: { _lessThan: "a" } })()',
      'Application("Mail").inbox.messages.whose({ flagged: true })()',
      'var m = Application("Mail").OutgoingMessage({ subject: "s" }); m.send()',
      'Application("Notes").folders()[0].notes()',
      'Application("Notes").accounts()',
    ];
    const fake = fakeStores({
      events: { c1: [event("e", "2026-11-16T14:00:00Z")] },
      messages: [{ id: "m", sender: "a", subject: "b", received: 0, read: true }],
      folders: ["Work"],
    });
    for (const code of cases) {
      assert.throws(() => runCode(code, fake), /is not supported by this scripting host$/, code);
    }
    assert.deepEqual(fake.named("send"), []);
    assert.deepEqual(fake.named("createEvent"), []);
  });

  test("filters with and, or, equality and date comparisons", () => {
    const fake = fakeStores({
      messages: [
        { id: "1", sender: "Ada", subject: "Plans", received: Date.UTC(2026, 0, 2), read: false },
        { id: "2", sender: "Bob", subject: "plans", received: Date.UTC(2026, 0, 1), read: true },
        { id: "3", sender: "Cy", subject: "Other", received: Date.UTC(2025, 0, 1), read: false },
      ],
    });
    const ids = (condition) =>
      runCode(
        `Application("Mail").inbox.messages.whose(${condition})().map(function (m) { return m.sender(); }).join()`,
        fake,
      );
    assert.equal(ids('{ subject: "PLANS" }'), "Ada,Bob");
    assert.equal(ids('{ _and: [{ subject: { _equals: "plans" } }, { readStatus: false }] }'), "Ada");
    assert.equal(ids('{ _or: [{ sender: "cy" }, { readStatus: true }] }'), "Bob,Cy");
    assert.equal(ids("{ dateReceived: { _greaterThan: new Date(Date.UTC(2025, 5, 1)) } }"), "Ada,Bob");
    assert.equal(ids("{ dateReceived: { _lessThan: new Date(Date.UTC(2026, 0, 1)) } }"), "Cy");
  });
});

describe("the prelude", () => {
  test("clip, lim and esc", () => {
    const context = vm.createContext({});
    vm.runInContext(prelude, context);
    const cases = [
      ["clip(null, 3)", ""],
      ["clip(undefined, 3)", ""],
      ["clip(12345, 3)", "123…"],
      ["clip('abc', 3)", "abc"],
      ["clip('ab\\ud83d\\ude00', 3)", "ab…"],
      ["clip('ab\\ud83d\\ude00', 4)", "ab\ud83d\ude00"],
      ["lim('7')", 7],
      ["lim(Infinity)", 5],
      ["esc('<a href=\"x\">&amp;</a>')", '&lt;a href="x"&gt;&amp;amp;&lt;/a&gt;'],
    ];
    for (const [code, expected] of cases) assert.equal(vm.runInContext(code, context), expected, code);
  });
});
