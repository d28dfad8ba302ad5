// Web pages of the service that the UI opens in the desktop's browser. The
// build can name another downloads page with VITE_TALLOWMERE_DOWNLOADS_URL.
import { openUrl } from "../shell/api";

export const DOWNLOADS_URL: string = import.meta.env.VITE_TALLOWMERE_DOWNLOADS_URL || "https://tallowmere.app/downloads";

/** Opens the downloads page; a browser that does not open is not reported. */
export function openDownloadsPage(): void {
  openUrl(DOWNLOADS_URL).catch(() => {});
}

// The maker's web site, opened by the wordmark in the headers.
export const WEBSITE_URL: string = import.meta.env.VITE_TALLOWMERE_WEBSITE_URL || "https://tallowmere.app";
