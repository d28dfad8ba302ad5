// What the settings drawer reads of the back end once, when it is created:
// the platform's capabilities and the model catalogue. A failed read leaves
// its value null (the parts that need it stay hidden).
import { useEffect, useState } from "react";
import { getModelsConfig, type ModelsResponse } from "../shell/commands/models";
import { getPlatformCapabilities, type PlatformCapabilities } from "../shell/commands/platform";

export interface SettingsFacts {
  capabilities: PlatformCapabilities | null;
  models: ModelsResponse | null;
}

export function useSettingsFacts(): SettingsFacts {
  const [capabilities, setCapabilities] = useState<PlatformCapabilities | null>(null);
  const [models, setModels] = useState<ModelsResponse | null>(null);
  useEffect(() => {
    getPlatformCapabilities()
      .then(setCapabilities)
      .catch((err) => console.error("Failed to get platform capabilities:", err));
    getModelsConfig()
      .then(setModels)
      .catch((err) => console.error("Failed to get models config:", err));
  }, []);
  return { capabilities, models };
}
