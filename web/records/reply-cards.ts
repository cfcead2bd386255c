// What the model's ask_user and update_plan tools put on a reply, the user's answer to a question card, and
// a standing always-allow rule: records the thread keeps, shared by the tools that make them and the views
// that show them.

export interface QuestionOption {
  label: string;
  description?: string;
}

export interface Question {
  question: string;
  header?: string;
  multiSelect: boolean;
  options: QuestionOption[];
}

export type PlanStatus = "pending" | "in_progress" | "completed";

export interface PlanItem {
  content: string;
  status: PlanStatus;
}

export interface QuestionAnswer {
  selected: string[];
  other?: string;
}

export interface ApprovalRule {
  tool: string;
  createdAt: number;
}
