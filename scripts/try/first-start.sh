# Sourced by the try scripts, inside a private session with $P the program: starts it once so
# it writes its settings, then switches the assistant and meeting preparation on, as the user
# would in the settings.
$P >$HOME/try-gui0.log 2>&1 & GUI=$!; sleep 10; kill -TERM $GUI; wait $GUI; echo "first start rc=$?"
python3 - "$XDG_CONFIG_HOME/local.tarnwick.unified.preview.json" <<'PY'
import json,sys
p=sys.argv[1]; d=json.load(open(p)); s=d.setdefault("settings",{})
s["assistantEnabled"]=True; s["meetingPrepEnabled"]=True; json.dump(d,open(p,"w"))
PY
