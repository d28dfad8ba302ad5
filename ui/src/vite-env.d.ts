/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly VITE_TALLOWMERE_DOWNLOADS_URL?: string;
  readonly VITE_TALLOWMERE_WEBSITE_URL?: string;
}
