import { rem } from "../widgets/rem";

/** Stands in for a diagram that is loading or still streaming in. */
export function DiagramPlaceholder() {
  return (
    <div
      role="status"
      style={{
        display: "flex",
        alignItems: "center",
        justifyContent: "center",
        gap: rem(8),
        padding: rem(16),
        background: "var(--theme-bg-secondary)",
        borderRadius: rem(4),
        color: "var(--theme-text-secondary)",
        fontSize: "var(--fs-sm)",
      }}
    >
      <span className="diagram-spinner" aria-hidden />
      Rendering diagram...
    </div>
  );
}
