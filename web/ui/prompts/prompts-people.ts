// Ready-made prompts for support, research, learning, careers, people operations and finance.

import { category } from "./prompt-types";

export const SUPPORT = category("support", "Customer Support & Community", [
  [138, "FAQ from support tickets", "Read these support tickets and write an FAQ from them: the most common questions in customers' own words, each with a clear, friendly answer: [PASTE TICKETS]"],
  [139, "Refund response (approve / alternative / decline)", "A customer asked for a refund: [PASTE REQUEST]. Write three replies: one approving it, one offering an alternative, and one declining politely with the reason from our policy: [POLICY]"],
  [140, "Cancellation-flow response", "A customer wants to cancel [SERVICE] because [REASON]. Write a reply that respects the decision, offers one relevant option to stay, and explains how to cancel if they still want to."],
  [141, "Escalation summary", "Summarise this support case for escalation to [TEAM]: the customer, the problem, what has been tried, the impact, what we need from them and how urgent it is: [PASTE CASE]"],
  [142, "Ticket triage by root cause", "Group these tickets by root cause rather than by symptom, count each group, and suggest the fix that would remove the most tickets: [PASTE TICKETS]"],
  [143, "Live-chat objection scripts", "Write short live-chat replies for the objections visitors raise about [PRODUCT]: too expensive, not sure it fits, need to think, using a competitor, and no time to switch."],
  [144, "Review response templates", "Write response templates for reviews of [BUSINESS]: five-star, mixed, and angry one-star, each personal enough to edit in a minute, with a line that invites the reviewer back."],
  [145, "Onboarding emails (Day 1/3/7/14)", "Write onboarding emails for new customers of [PRODUCT] for day 1, 3, 7 and 14: each with one goal, one action to take, and a subject line that gets opened."],
  [146, "Status-page outage update", "Write status-page updates for an outage affecting [SERVICE]: investigating, identified, monitoring and resolved, clear and calm, with what users can do meanwhile."],
  [147, "Post-purchase follow-up", "Write a follow-up email sent [DAYS] days after someone buys [PRODUCT]: check they are getting value, share one tip, and ask for a review if they are happy."],
  [148, "\"No\" to a feature request", "Write a friendly reply to a customer whose feature request we will not build: thank them, explain honestly why it does not fit our plans, suggest a workaround if there is one, and keep the door open for future feedback."],
  [149, "Troubleshooting thread → help article", "Turn this troubleshooting thread into a help-centre article: the symptom, the cause, step-by-step fixes and what to do if none work: [PASTE THREAD]"],
  [150, "Community announcement", "Write an announcement for our community about [NEWS]: what is changing, why, when, what members need to do, and where to ask questions, in a warm and direct tone."],
  [151, "Monthly ticket themes → product suggestions", "Here are this month's support themes with counts: [PASTE THEMES]. Turn them into product suggestions ranked by customer pain, with the evidence for each."],
]);

export const RESEARCH = category("research", "Research & Analysis", [
  [152, "Market research brief", "Write a market research brief for [MARKET]: the questions to answer, the size and growth, key players, customer segments, trends, and the sources worth checking."],
  [153, "ICP from existing customers", "Define our ideal customer profile from these customers: [PASTE CUSTOMER DATA]. Find what the best ones share in industry, size, role, trigger events and problems, and describe the profile."],
  [154, "Trend report", "Write a trend report on [INDUSTRY OR TOPIC]: the five most important trends, the evidence behind each, who wins and loses, and what it means for [MY BUSINESS]."],
  [155, "Industry report → one page", "Condense this industry report into one page: the headline findings, the numbers that matter, the implications for [AUDIENCE] and what to watch next: [PASTE REPORT]"],
  [156, "Competitor pricing patterns", "Analyse this competitor pricing data: [PASTE PRICES]. Find the patterns in tiers, anchors, discounts and packaging, and suggest where our pricing should sit."],
  [157, "Research plan", "Create a research plan to answer [RESEARCH QUESTION]: the methods, sources, sample, timeline, the risks to validity and how the results will be used."],
  [158, "Summarize a source for experts", "Summarize this source for an expert audience in [FIELD]: the argument, methods, key findings, limitations and how it relates to existing work: [PASTE SOURCE]"],
  [159, "Compare conflicting sources", "These sources disagree about [QUESTION]: [PASTE SOURCES]. Compare their claims, evidence and methods, explain why they differ, and say which is more convincing and why."],
  [160, "Evidence table", "Build an evidence table on [QUESTION] from these studies: [PASTE STUDIES]. Columns: study, sample, method, finding and strength of evidence, then summarise what the evidence shows."],
  [161, "Critique an argument", "Critique this argument: [PASTE ARGUMENT]. Identify the claims, the assumptions and the evidence, point out logical fallacies or gaps, and rate how convincing it is."],
  [162, "Steel-man the other side", "I believe [MY POSITION]. Steel-man the opposing view: present its strongest version, the best evidence for it, and the points where I should honestly concede."],
  [163, "Findings → executive briefing", "Turn these research findings into a briefing for executives: the answer first, three supporting points, the risks and a recommendation, in under 300 words: [PASTE FINDINGS]"],
  [164, "Data analysis plan", "Write an analysis plan for this dataset: [DESCRIBE DATA]. Say which questions to ask, the checks for data quality, the methods and charts to use, and the pitfalls to avoid."],
  [165, "Data insight extractor", "Look at this data and pull out the five most useful insights, each with the number behind it and why it matters for [GOAL]: [PASTE DATA]"],
  [166, "Press landscape brief", "Write a press landscape brief for [COMPANY OR TOPIC]: the outlets and journalists covering it, the recent stories, the angles that get coverage and the gaps we could fill."],
]);

export const LEARNING = category("learning", "Learning & Study", [
  [167, "Teach me with Feynman", "Teach me [TOPIC] using the Feynman technique: explain it in plain words, ask me to explain it back, find the gaps in my explanation and fill them until I can teach it."],
  [168, "Four-week learning plan", "Create a four-week learning plan for [SKILL] for someone at [LEVEL] with [HOURS] hours a week: weekly goals, daily tasks, resources and a small project to finish each week."],
  [169, "Grade my answer against a rubric", "Grade my answer to [QUESTION] against this rubric: [RUBRIC]. Score each criterion, quote the parts that earn or lose marks, and tell me how to reach the top band. My answer: [ANSWER]"],
  [170, "Homework helper (no final answer)", "Help me with this homework problem without giving me the final answer: [PROBLEM]. Ask me guiding questions and give hints one step at a time until I solve it myself."],
  [171, "Practice questions with answer key", "Write [NUMBER] practice questions on [TOPIC] at [LEVEL], mixing multiple choice, short answer and one harder problem, with an answer key and short explanations at the end."],
  [172, "Notes → study guide", "Turn my class notes into a study guide: the key concepts, definitions, formulas, examples, likely exam questions and a one-page summary: [PASTE NOTES]"],
  [173, "Flashcards", "Make [NUMBER] flashcards on [TOPIC] as question and answer pairs, one fact per card, ordered from basic to advanced, in a format I can paste into a flashcard app."],
  [174, "Spaced-repetition schedule", "Create a spaced-repetition schedule to learn [MATERIAL] before [DATE]: what to review on each day, the intervals, and how to adjust when I forget something."],
  [175, "Analogies from different domains", "Explain [CONCEPT] with five analogies from different domains, such as cooking, sport, music, traffic and money, and say where each analogy breaks down."],
  [176, "Compare two concepts", "Compare [CONCEPT A] and [CONCEPT B]: what each is, how they are alike, how they differ, when to use which, and a common mistake people make confusing them."],
  [177, "Language tutor", "Be my [LANGUAGE] tutor. I am at [LEVEL]. Chat with me about everyday topics, correct my mistakes gently after each reply, and introduce one new useful phrase every few messages."],
  [178, "Cheat sheet", "Make a one-page cheat sheet for [TOPIC OR TOOL]: the essentials, the most used commands or formulas, common mistakes and quick examples, organised so I can scan it fast."],
  [179, "Explain like I'm 12", "Explain [TOPIC] like I'm 12 years old, with a simple example from everyday life, no jargon, and one fun fact at the end."],
  [180, "Lesson plan", "Write a lesson plan for teaching [TOPIC] to [STUDENTS] in [LENGTH]: objectives, a warm-up, the main activities with timings, a check for understanding and homework."],
  [181, "Grading rubric", "Create a grading rubric for [ASSIGNMENT] with four performance levels for each criterion, clear descriptions of what each level looks like, and points for each."],
]);

export const CAREER = category("career", "Career & Professional Development", [
  [182, "Resume bullets that don't invent numbers", "Rewrite these resume bullets to show impact using only the facts I give, never inventing numbers; where a number would help, ask me for it instead: [PASTE BULLETS]"],
  [183, "Cover letter", "Write a cover letter for [ROLE] at [COMPANY] using my background: [BACKGROUND]. Connect my experience to their needs, sound like a person, and keep it under 300 words."],
  [184, "Job description analyzer", "Analyse this job description: [PASTE JOB DESCRIPTION]. List the must-have and nice-to-have skills, what the role really involves, red flags, and how well my background fits: [BACKGROUND]"],
  [185, "Salary negotiation simulator", "Simulate a salary negotiation for [ROLE] where I ask for [TARGET SALARY]. Play the hiring manager realistically, push back, and after each of my replies coach me on what to say better."],
  [186, "Promotion case", "Help me build the case for promotion to [TARGET ROLE]: my achievements with evidence, how I already work at the next level, what the business gains, and how to raise it with my manager. My achievements: [LIST]"],
  [187, "Networking message", "Write a short networking message to [PERSON OR ROLE] at [COMPANY]: a genuine reason for reaching out, a specific and easy ask, and no pressure to say yes."],
  [188, "Career path planner", "I am a [CURRENT ROLE] and want to become a [TARGET ROLE] in [TIME FRAME]. Map the possible paths, the skills and experience I need, and the steps to take each quarter."],
  [189, "Skills gap analyzer", "Compare my skills with what a [TARGET ROLE] needs: [MY SKILLS]. Show the gaps, rank them by importance, and suggest the fastest way to close each one."],
  [190, "Performance review prep", "Help me prepare for my performance review. Here is what I did this year: [LIST]. Turn it into achievements with impact, note areas to grow, and suggest what to ask for."],
  [191, "LinkedIn profile enhancer", "Improve my LinkedIn profile for [TARGET ROLE OR AUDIENCE]: rewrite the headline and about section, and suggest how to present my experience: [PASTE PROFILE]"],
]);

export const HR = category("hr", "HR & People Ops", [
  [192, "Job description that attracts the right people", "Write a job description for [ROLE] at [COMPANY] that attracts the right people: what they will actually do, what success looks like, must-haves versus nice-to-haves, and honest details about the team."],
  [193, "Interview question set with \"good answer\" notes", "Write an interview question set for [ROLE] covering skills, behaviour and values, with notes on what a good answer and a weak answer look like for each question."],
  [194, "Candidate rejection email", "Write a kind rejection email to a candidate for [ROLE] who reached the [STAGE] stage: thank them, be clear, give one piece of useful feedback if appropriate, and leave a good impression."],
  [195, "30-day onboarding system", "Design a 30-day onboarding plan for a new [ROLE]: what happens before day one, the first day, the first week and the first month, with owners, meetings and check-ins."],
  [196, "Performance review template", "Create a performance review template for [TEAM OR COMPANY]: goals met, strengths, growth areas, examples, a rating scale, development goals and space for the employee's own view."],
  [197, "Culture doc from a values list", "Turn these company values into a culture document: [LIST VALUES]. For each value explain what it means, what it looks like in practice, and what it does not mean."],
  [198, "Exit interview questions", "Write exit interview questions for someone leaving [ROLE OR TEAM] that get honest answers about why they are leaving, what we could have done better and what they would keep."],
  [199, "Freelancer hiring brief", "Write a brief for hiring a freelance [SKILL] for [PROJECT]: the goal, deliverables, timeline, budget range, what to include in an application and how we will choose."],
  [200, "Difficult-feedback guide for managers", "Write a practical guide for managers on giving difficult feedback: how to prepare, a simple structure for the conversation, example phrases, how to handle defensive reactions, and how to follow up afterwards."],
  [201, "Exit interview notes → themes", "Find the themes in these exit interview notes: [PASTE NOTES]. Group the reasons people leave, count them, quote examples, and suggest what to change first."],
  [202, "Performance improvement plan", "Draft a fair performance improvement plan for [EMPLOYEE ROLE] struggling with [ISSUES]: specific expectations, measurable goals, the support we will give, check-in dates and the time frame."],
]);

export const FINANCE = category("finance", "Finance, Legal & Admin", [
  [203, "Contract review (pre-signature)", "Review this contract before I sign it: [PASTE CONTRACT]. Flag risky clauses, unusual terms, missing protections and anything one-sided, and suggest questions to ask. This is not legal advice, I know."],
  [204, "Vendor contract in plain English", "Explain this vendor contract in plain English: what we get, what we pay, how long it lasts, how to get out, and the obligations to watch: [PASTE CONTRACT]"],
  [205, "Financial summary from raw numbers", "Turn these raw numbers into a financial summary for [AUDIENCE]: revenue, costs, margins, cash and the trends that matter, with a short comment on each: [PASTE NUMBERS]"],
  [206, "Expense report for the accountant", "Organise these expenses into a report for my accountant: categories, dates, amounts, totals per category and anything that needs a receipt or explanation: [PASTE EXPENSES]"],
  [207, "90-day cash flow template", "Create a 90-day cash flow template for [BUSINESS]: opening balance, expected income and expenses by week, running balance, and the warning signs to watch."],
  [208, "Budget proposal (with lean version)", "Write a budget proposal for [PROJECT OR TEAM] asking for [AMOUNT]: what it buys, the expected return, and a lean version at 60 percent showing what we would cut."],
  [209, "Board update from metrics", "Write a board update from these metrics: [PASTE METRICS]. Lead with the headline, explain what moved and why, the risks, and the decisions we need from the board."],
  [210, "Vendor comparison", "Compare these vendors for [NEED]: [VENDORS AND DETAILS]. Build a table of price, features, support, contract terms and risks, then recommend one and explain why."],
  [211, "Annual review for stakeholders", "Write an annual review of [ORGANISATION] for stakeholders: the year's highlights, results against goals, lessons, thanks and the priorities for next year, from these notes: [PASTE NOTES]"],
  [212, "Grant application summary", "Write a summary for a grant application for [PROJECT] to [FUNDER]: the need, the objectives, activities, the expected impact, the budget overview and why we are the right team."],
  [213, "Clause in plain English", "Explain this contract clause in plain English, what it means for me in practice, and what a fairer version might say: [PASTE CLAUSE]"],
  [214, "NDA version diff", "Compare these two versions of an NDA and list every change, what each change means, and which side it favours: [PASTE VERSION A] and [PASTE VERSION B]"],
  [215, "Privacy policy vs. GDPR basics", "Check this privacy policy against the basic GDPR requirements: lawful basis, data rights, retention, transfers and contact details. List what is missing or unclear: [PASTE POLICY]"],
  [216, "Variance explanation", "Explain the variance between budget and actual for [PERIOD]: [PASTE FIGURES]. Say which lines moved most, the likely reasons, and what to watch next period."],
  [217, "Month-end close checklist", "Create a month-end close checklist for [BUSINESS TYPE]: reconciliations, accruals, reviews and reports, in order, with who does each and by which working day."],
  [218, "Invoice copy and payment terms", "Write invoice wording and payment terms for [SERVICE] to [CLIENT TYPE]: the description of work, due date, late fees, accepted payment methods and a friendly reminder line."],
  [219, "Explain a finance concept", "Explain [FINANCE CONCEPT] simply, with a worked example using real-looking numbers, why it matters for [SITUATION], and a common misunderstanding."],
]);
