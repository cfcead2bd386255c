import type { ComponentProps } from "react";

/** The application mark: a green rounded square carrying a cream leaf with a green vein and a short stem. */
export function MorvoLogo({ size = 30, ...props }: ComponentProps<"svg"> & { size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 100 100" aria-hidden="true" {...props}>
      <defs>
        <linearGradient id="morvo-logo-fill" x1="0" y1="0" x2="1" y2="1">
          <stop offset="0" stopColor="#3E7A5B" />
          <stop offset="1" stopColor="#2F5D46" />
        </linearGradient>
      </defs>
      <rect width="100" height="100" rx="24" fill="url(#morvo-logo-fill)" />
      <g transform="translate(2 -2)">
        <path d="M31 71C27 47 43 28 73 25C76 54 58 73 31 71Z" fill="#F4F1E8" />
        <path d="M35 67Q50 50 67 32" fill="none" stroke="#3E7A5B" strokeWidth="2.6" strokeLinecap="round" />
        <path d="M31 71L23 79" fill="none" stroke="#F4F1E8" strokeWidth="3.4" strokeLinecap="round" />
      </g>
    </svg>
  );
}

/** The logo beside the name in the serif face, exposed as one level-2 heading. */
export function BrandHeading() {
  return (
    <h2 aria-label="Morvo AI" className="flex items-center justify-center gap-2.5">
      <MorvoLogo size={30} />
      <span aria-hidden="true" className="font-serif text-[30px] leading-none tracking-tight text-foreground">
        Morvo AI
      </span>
    </h2>
  );
}
