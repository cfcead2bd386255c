// The prompts that ask for an interactive answer. Their texts are fixed: the interactive test matches a
// message against them, placeholders filled in any way.

import { category } from "./prompt-types";

export const INTERACTIVE = category("interactive", "Interactive Answers", [
  [273, "Bill splitter", "Make me an interactive bill splitter for a [TOTAL] bill between [NUMBER] people, with a tip slider and a per-person amount that updates as I change things."],
  [274, "Mortgage calculator", "Build an interactive mortgage calculator for a [HOME PRICE] home, with sliders for down payment, interest rate and loan term, showing the monthly payment and total interest."],
  [275, "Weighted comparison", "Compare [OPTION A], [OPTION B] and [OPTION C] side by side in an interactive table, with criteria I can weight to see which comes out on top."],
  [276, "Cooking timeline", "I'm serving [MEAL] at [TIME]. Show me a cooking timeline that works backwards, with the clock time to start each step."],
  [277, "Monthly budget planner", "Build a monthly budget planner. My take-home pay is [AMOUNT]. Let me adjust each spending category with sliders and show a chart of where the money goes and what's left."],
  [278, "Savings growth", "Show me how saving [MONTHLY AMOUNT] a month grows over [YEARS] years, as a chart with sliders for the contribution and the annual return."],
  [279, "Day-by-day trip plan", "Plan a [NUMBER]-day trip to [DESTINATION] as a day-by-day plan I can switch between with tabs, each day as a timeline."],
  [280, "Tick-off checklist", "Make an interactive checklist for [GOAL OR EVENT] that counts how many items I've ticked off."],
  [281, "Step-through explainer", "Explain how [PROCESS OR MECHANISM] works as an interactive step-by-step explainer I can click through."],
  [282, "Recipe scaler", "Scale this recipe with a servings slider so every quantity updates: [PASTE RECIPE]"],
  [283, "Running pace calculator", "Make a running pace calculator: I enter a distance and a goal time, and it shows pace per km and per mile plus even splits."],
  [284, "Data → chart", "Turn this data into an interactive chart I can switch between views: [PASTE DATA]"],
  [285, "Probability simulator", "Build a small simulation of [PROBLEM, e.g. the Monty Hall problem] that I can run many times and watch the results add up."],
  [286, "Quick game", "Make a quick game of [GAME, e.g. Snake or 2048] I can play right here in the chat."],
  [343, "Prototype an idea", "Build me a working interactive prototype of [YOUR IDEA]. Keep it simple, make it feel real, and tell me what you would add next."],
]);

export const DASHBOARDS = category("dashboards", "Dashboards", [
  [318, "Explore an uploaded CSV", "Create a dashboard from the CSV I attach, focused on [QUESTION OR GOAL]. Inspect the columns first, then choose useful metrics, charts and a supporting table. Preserve the actual values and flag missing or ambiguous data. Label this as an uploaded snapshot with its source and update time; explain that replacing the file requires a new upload. If the source isn't connected or the file is missing, ask me for it before building. Don't substitute sample data."],
]);
