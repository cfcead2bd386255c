// Reading picked files into project files belongs to the documents side; the project screens take it from
// here. Without it, "Choose File" is not offered and sizes are not shown; pasted text still works.

import { createContext, useContext } from "react";

import type { ImportedProjectFiles } from "@/documents/packing";

export type { ImportedProjectFiles };

export interface ProjectServices {
  importProjectFiles?: (files: File[]) => Promise<ImportedProjectFiles>;
  formatProjectFileSize?: (bytes: number) => string;
}

export const ProjectServicesContext = createContext<ProjectServices>({});

export const useProjectServices = (): ProjectServices => useContext(ProjectServicesContext);
