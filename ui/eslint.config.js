// Lint of the UI's TypeScript: the recommended JavaScript and typescript-eslint
// rules and React's rules of hooks. `./scripts/test` runs it with the unit tests.
import js from "@eslint/js";
import reactHooks from "eslint-plugin-react-hooks";
import tseslint from "typescript-eslint";

export default tseslint.config(
  { ignores: ["dist/", "dist-test/", "node_modules/", "test-results/"] },
  js.configs.recommended,
  tseslint.configs.recommended,
  {
    files: ["**/*.{ts,tsx}"],
    plugins: { "react-hooks": reactHooks },
    rules: {
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "error",
      // A leading underscore names what is dropped on purpose (`const { windowX: _x, ...ui } = s.ui`).
      "@typescript-eslint/no-unused-vars": ["error", { varsIgnorePattern: "^_", argsIgnorePattern: "^_" }],
    },
  },
  {
    files: ["**/*.browser.test.ts", "test/harness/**"],
    // `usePage` is the browser harness's page session for a file, not a React hook.
    rules: { "react-hooks/rules-of-hooks": "off" },
  },
);
