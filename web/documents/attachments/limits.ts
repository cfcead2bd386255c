// The bounds every attachment reader keeps, so a hostile or huge file costs a known amount of work.

export const MAX_ATTACHMENT_TEXT_CHARS = 40_000;
/** Ends an attachment text cut at the budget, whether cut as it was read or when packed. */
export const TRUNCATION_MARKER = "\n[truncated]";
export const MAX_ZIP_PART_BYTES = 20_000_000;
/**
 * Inflated bytes one document may cost in all its parts together: a small archive of many near-limit parts
 * (hundreds of slides of white space) would otherwise take minutes to unpack for no text.
 */
export const MAX_ZIP_TOTAL_BYTES = 100_000_000;
export const MAX_SHEET_ROWS = 500;
export const MAX_SHEETS = 20;
/** The last column a spreadsheet can have (XFD); a cell claimed beyond it is not a real cell. */
export const MAX_SHEET_COLUMNS = 16_384;
export const MAX_FOLDER_FILES = 50;
export const MAX_FOLDER_FILE_BYTES = 200_000;
export const MAX_IMAGE_SIDE = 1280;
export const UPLOAD_JPEG_QUALITY = 0.7;

export const SKIPPED_FOLDER_NAMES: ReadonlySet<string> = new Set([
  "node_modules", ".git", "dist", "build", "target", ".next", "__pycache__", ".venv", "venv",
]);

export const TEXT_EXTENSIONS: ReadonlySet<string> = new Set([
  "txt", "md", "markdown", "mdx", "json", "jsonc", "csv", "tsv", "xml", "yaml", "yml", "toml", "ini", "env",
  "log", "html", "htm", "css", "scss", "less", "js", "jsx", "mjs", "cjs", "ts", "tsx", "mts", "cts", "py",
  "rb", "go", "rs", "java", "kt", "swift", "c", "h", "cc", "cpp", "hpp", "m", "cs", "php", "sh", "bash",
  "zsh", "fish", "sql", "graphql", "vue", "svelte", "lua", "r", "dart", "scala", "ex", "exs", "erl", "hs",
  "clj", "tex", "rst", "org", "srt", "vtt",
]);
