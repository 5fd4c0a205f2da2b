#!/usr/bin/env bash
# Installs the Claude and Codex command-line agents from the npm registry into
# the user's cache folder, for the tests that run the real programs, and
# prints the folder holding both. Run the tests with
#   PELLMOOR_REAL_AGENTS="$(bash scripts/install-agents.sh)"
# The versions are pinned; change them here, on purpose, after checking what a
# new release prints.
set -euo pipefail

CLAUDE_VERSION=2.1.346
CODEX_VERSION=0.177.3

if ! command -v npm >/dev/null 2>&1; then
  echo "install-agents: npm is missing (apt-get install -y nodejs npm)" >&2
  exit 1
fi

prefix="${XDG_CACHE_HOME:-$HOME/.cache}/pellmoor-agents/claude-${CLAUDE_VERSION}-codex-${CODEX_VERSION}"
bin="$prefix/bin"

case "$(uname -m)" in
  x86_64) npm_arch=x64 target=x86_64-unknown-linux-musl ;;
  aarch64) npm_arch=arm64 target=aarch64-unknown-linux-musl ;;
  *) echo "install-agents: no agent build for $(uname -m)" >&2; exit 1 ;;
esac

if [[ ! -x "$bin/claude" || ! -x "$bin/codex" ]]; then
  mkdir -p "$prefix"
  # Package install scripts stay off: nothing fetched here runs during the
  # install, and the registry's integrity digests are checked as usual. Both
  # packages carry their native program in a per-platform dependency, which
  # is linked here directly in place of the Node wrappers.
  npm install --prefix "$prefix" --no-save --no-audit --no-fund --ignore-scripts \
    --registry=https://registry.npmjs.org/ \
    "@anthropic-ai/claude-code@${CLAUDE_VERSION}" "@openai/codex@${CODEX_VERSION}" >&2
  mkdir -p "$bin"
  ln -sfn "$prefix/node_modules/@anthropic-ai/claude-code-linux-${npm_arch}/claude" "$bin/claude"
  ln -sfn "$prefix/node_modules/@openai/codex-linux-${npm_arch}/vendor/${target}/bin/codex" "$bin/codex"
fi

for program in claude codex; do
  if [[ ! -x "$bin/$program" ]]; then
    echo "install-agents: $program was not installed in $bin" >&2
    exit 1
  fi
done

echo "$bin"
