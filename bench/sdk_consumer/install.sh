#!/usr/bin/env bash
# Installs the two SDKs into this folder (not into ui/) when missing.
set -euo pipefail
cd "$(dirname "$0")"
if [[ ! -d node_modules/@anthropic-ai/sdk || ! -d node_modules/openai ]]; then
  npm install --no-audit --no-fund --loglevel=error
fi
