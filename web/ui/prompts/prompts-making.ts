// Ready-made prompts for automation, creative work and daily life.

import { category } from "./prompt-types";

export const AUTOMATION = category("automation", "Systems, Automation & AI Agents", [
  [220, "System prompt from a job description", "Turn this job description into a system prompt for an AI assistant that does the job: its role, goals, tone, rules, the tools it may use and how to handle edge cases: [PASTE JOB DESCRIPTION]"],
  [221, "Zapier workflow from plain English", "Turn this plain-English workflow into Zapier steps: [DESCRIBE WORKFLOW]. Name the trigger, each action, the fields to map, filters and what to test before switching it on."],
  [222, "Automation design with risk review", "Design an automation for [PROCESS]: the trigger, the steps, the tools, the data that moves, and a risk review of what could go wrong, with safeguards for each risk."],
  [223, "Tool-stack audit", "Audit my tool stack: [LIST TOOLS AND COSTS]. Find overlaps, unused tools and gaps, estimate savings, and suggest a simpler stack."],
  [224, "Integration map", "Draw up an integration map for these systems: [LIST SYSTEMS]. Show which data flows between them, in which direction, how often, and where manual work or errors creep in."],
  [225, "Airtable base design", "Design an Airtable base for [USE CASE]: the tables, fields with their types, links between tables, the views each person needs and useful automations."],
  [226, "Notion workspace design", "Design a Notion workspace for [TEAM OR PURPOSE]: the top-level pages, databases with their properties, templates and how people will find things."],
  [227, "Recurring report → developer brief", "I build this report by hand every [FREQUENCY]: [DESCRIBE REPORT]. Write a brief for a developer to automate it: the sources, the logic, the output, the schedule and how to check it."],
  [228, "Workflow documentation from a recording", "Here is a transcript of me walking through a workflow: [PASTE TRANSCRIPT]. Turn it into clear documentation with steps, screenshots to take, decisions and exceptions."],
  [229, "SOP from a voice recording", "Turn this voice recording transcript into a standard operating procedure anyone on the team can follow: [PASTE TRANSCRIPT]. Add the purpose, numbered steps and checks."],
  [230, "Prompt improver (meta)", "Improve this prompt so an AI gives better results: [PASTE PROMPT]. Explain what is unclear or missing, then give the improved version with the role, context, format and constraints."],
  [231, "Three versions of my prompt", "Rewrite my prompt in three versions, short, detailed and step-by-step, and explain when each one works best: [PASTE PROMPT]"],
]);

export const CREATIVE = category("creative", "Creative, Design & Content Formats", [
  [232, "Three visual directions", "Propose three distinct visual directions for [PROJECT]: for each the mood, colour palette, typography, imagery style and a reference description, and who it would appeal to."],
  [233, "Detailed AI image prompt", "Write a detailed image-generation prompt for [IMAGE IDEA]: the subject, composition, lighting, style, colour, camera or medium, and details to avoid."],
  [234, "Brand voice guide", "Write a brand voice guide for [BRAND]: three voice traits, what each means and does not mean, words we use and avoid, and before and after examples."],
  [235, "Brand identity brief", "Write a brand identity brief for [BRAND] for a designer: who we are, the audience, personality, competitors, the feeling we want, must-haves and things to avoid."],
  [236, "Homepage structure", "Plan the homepage structure for [BUSINESS]: each section from top to bottom, its purpose, the headline and the content in it, and the main call to action."],
  [237, "Creative brief", "Write a creative brief for [CAMPAIGN OR PROJECT]: the background, the objective, the audience, the single-minded message, the tone, deliverables, the budget and the deadline."],
  [238, "Design critique", "Critique this design as a senior designer: [DESCRIBE OR PASTE DESIGN]. Judge hierarchy, spacing, typography, colour, accessibility and clarity, and suggest the three changes that matter most."],
  [239, "Brainstorm without filters", "Brainstorm 30 ideas for [CHALLENGE] without filtering: the obvious, the odd and the impossible. Then pick the five most promising and say why."],
  [240, "Fresh angles on an overused topic", "Everyone writes about [TOPIC] the same way. Give me ten fresh angles that have not been done to death, each with a working title and the hook."],
  [241, "YouTube script from a blog post", "Turn this blog post into a YouTube script: a hook in the first 15 seconds, the sections with what to show on screen, and an ending that asks viewers to act: [PASTE POST]"],
  [242, "YouTube titles (20, mixed styles)", "Write 20 YouTube titles for a video about [TOPIC], mixing curiosity, how-to, list, challenge and emotional styles, each under 60 characters."],
  [243, "Why isn't my video getting views?", "My video [TITLE AND DESCRIPTION] got [VIEWS] views. Diagnose why: the title, thumbnail idea, hook, topic demand and audience match, and tell me what to change next time."],
  [244, "Short-form video script", "Write a 45-second short-form video script about [TOPIC] for [PLATFORM]: a hook in the first two seconds, quick beats with on-screen text, and a closing line that invites a follow."],
  [245, "Content pillar system", "Build a content pillar system for [BRAND]: three to five pillars, the subtopics under each, the formats that fit, and how to turn one pillar piece into many."],
  [246, "25 content ideas with a differentiator", "Give me 25 content ideas for [NICHE], each with the angle that makes it different from what already exists."],
  [247, "Podcast episode outline", "Outline a podcast episode about [TOPIC] with [GUEST OR SOLO]: the cold open, the segments with questions or talking points, timings and the closing call to action."],
]);

export const PERSONAL = category("personal", "Personal & Daily Life", [
  [263, "SMART goal plan", "Turn my goal into a SMART plan: [GOAL]. Make it specific, measurable, achievable, relevant and time-bound, then break it into weekly steps and a way to track progress."],
  [264, "Budget from real numbers", "Build a monthly budget from my real numbers: income [INCOME], fixed costs [FIXED COSTS], and recent spending [SPENDING]. Show where to cut and how much I can save."],
  [265, "12-month savings plan", "Make a 12-month plan to save [AMOUNT] for [GOAL]: the monthly target, where the money can come from, milestones and what to do if I fall behind."],
  [266, "Travel itinerary", "Plan a [NUMBER]-day trip to [DESTINATION] for [TRAVELLERS] who like [INTERESTS], on a [BUDGET/MID/LUXURY] budget: day by day, with food ideas and travel times."],
  [267, "Meal plan", "Create a one-week meal plan for [NUMBER] people with [DIETARY NEEDS], using simple recipes, shared ingredients to cut waste, and a shopping list grouped by aisle."],
  [268, "Beginner workout plan", "Create a four-week beginner workout plan for [GOAL] with [DAYS] days a week and [EQUIPMENT]: each session's exercises, sets and reps, and how to progress safely."],
  [269, "Hard message: kind but firm \"no\"", "Help me say no to [REQUEST] from [PERSON] kindly but firmly. Give me a message that is warm, clear and does not leave room for negotiation."],
  [270, "Reconnect with someone", "Help me write a message to reconnect with an old friend I have not spoken to in years: warm and natural, not awkward, with a light reason for reaching out and an easy way for them to reply."],
  [271, "Sincere apology", "Help me write a sincere apology to [PERSON] for [WHAT HAPPENED]: take responsibility without excuses, acknowledge the impact, and say what I will do differently."],
  [272, "Speech opener", "Write three openings for a speech at [EVENT] about [TOPIC]: one with a story, one with humour and one with a striking fact, each under 60 seconds spoken."],
]);
