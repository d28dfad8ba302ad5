// Deep links of the application's URL scheme.
import { invoke } from "../bridge";

/** The link the application was started with, handed over once; null afterwards or without one. */
export function consumePendingDeepLink(): Promise<string | null> {
  return invoke("consume_pending_deep_link");
}
