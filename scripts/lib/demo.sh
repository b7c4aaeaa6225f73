# The demo's machinery, shared by scripts/run and scripts/screenshots: sourced
# from the repository's root by a script that has `set -euo pipefail`.
#   demo_session "$0" "$@"   re-runs the script inside a private session bus
#   demo_build               builds the demo in build/default (see below)
#   demo_start               the sound server, the gateway, Иван; fills the caches
#   demo_stop                ends what demo_start started
# MAVU_DEMO_PORT, MAVU_DEMO_CA_FILE and MAVU_DEMO_DATA (the gateway's folder)
# move a demo aside from another one.
# Afterwards $demo is the demo's folder and MAVU_DEMO_PORT its gateway's port.

build=build/default
demo=$build/demo
demo_pids=()

# Without a desktop session (e.g. under xvfb-run) there is no Secret Service:
# a private session bus with an unlocked keyring keeps the session between
# runs as on a desktop.
demo_session() {
  if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ -z "${MAVU_RUN_IN_SESSION:-}" ]; then
    export MAVU_RUN_IN_SESSION=1
    exec dbus-run-session -- bash -c '
      eval "$(printf "mavu-test\n" | gnome-keyring-daemon --unlock --components=secrets)" >/dev/null
      # No desktop either: a mock notification daemon shows where toasts go
      # (it records them; dbus-monitor shows its Notify calls).
      if /usr/bin/python3 -c "import dbusmock" 2>/dev/null; then
        /usr/bin/python3 -m dbusmock --template notification_daemon >/dev/null 2>&1 &
      fi
      exec "$0" "$@"' "$@"
  fi
}

# The demo shares every object of the default build: after scripts/test only
# its settings unit, two links and the demo's helpers are left to build. A
# build folder of another kind (tests off) is configured once here.
demo_build() {
  scripts/deps
  [ -f build/default/build.ninja ] || cmake --preset default >/dev/null
  local targets=(mavu_demo mavu_test_gateway mavu_call_peer mavu_demo_cache mavu_demo_history
    mavu_video_engine_standin)
  cmake --build --preset default --parallel "${MAVU_BUILD_JOBS:-$(nproc)}" --target "${targets[@]}"
}

# 8443, or any free port when something else holds it (MAVU_DEMO_PORT chooses).
demo_port() {
  /usr/bin/python3 - "$1" <<'PY'
import socket, sys
def free(port):
    with socket.socket() as s:
        # As the gateway binds: a port whose last connections linger in
        # TIME_WAIT is free for it.
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            s.bind(("127.0.0.1", port))
        except OSError:
            return None
        return s.getsockname()[1]
print(free(int(sys.argv[1])) or free(0))
PY
}

demo_stop() {
  local pid
  for pid in "${demo_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${demo_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  demo_pids=()
}

# An engine folder for the video studio whose programs are stand-ins: one
# program under each program's name renders test patterns through Debian's
# ffmpeg; the model files are empty placeholders. No generation happens.
demo_video_engine() {
  local folder=$demo/video-engine runtime=$demo/video-engine/ltx/ComfyUI_windows_portable
  mkdir -p "$folder/engine" "$folder/models" "$runtime/python_env/Scripts" \
    "$runtime/ComfyUI/models/checkpoints" "$runtime/ComfyUI/models/text_encoders"
  local program
  for program in "$folder/engine/ffmpeg.exe" "$folder/engine/sd-cli.exe" \
    "$runtime/python_env/Scripts/python.exe"; do
    cp "$build/out/mavu_video_engine_standin" "$program"
  done
  touch "$folder/models/wan.gguf" "$folder/models/umt5.gguf" "$folder/models/vae.safetensors" \
    "$folder/engine/mavu_ltx_worker.py" "$runtime/ComfyUI/main.py" \
    "$runtime/ComfyUI/models/checkpoints/ltxv-2b-0.9.8-distilled-fp8.safetensors" \
    "$runtime/ComfyUI/models/text_encoders/t5xxl_fp8_e4m3fn.safetensors"
  MAVU_DEMO_VIDEO_ENGINE=$(cd "$folder" && pwd)
}

demo_start() {
  trap demo_stop EXIT
  demo_video_engine
  # Nor a sound server: a private PulseAudio with one null sink, whose monitor
  # serves as a silent microphone, so a call finds its sound devices as on a
  # desktop (no camera is made up: video calls go on with the camera off).
  if command -v pactl >/dev/null && command -v pulseaudio >/dev/null &&
    ! pactl info >/dev/null 2>&1; then
    local sound
    sound="$(mktemp -d)"
    HOME="$sound" XDG_RUNTIME_DIR="$sound" XDG_CONFIG_HOME="$sound/config" \
      pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes \
      --log-level=error -L "module-native-protocol-unix socket=$sound/native auth-anonymous=1" \
      -L "module-null-sink sink_name=demo" &
    demo_pids+=($!)
    export PULSE_SERVER="unix:$sound/native"
    for _ in $(seq 100); do
      [ -S "$sound/native" ] && break
      sleep 0.1
    done
  fi

  # The karaoke practice's microphone: a live A (440 Hz), so a take has a
  # voice to score (MAVU_MICROPHONE_SOURCE= keeps the sound server's source).
  export MAVU_MICROPHONE_SOURCE="${MAVU_MICROPHONE_SOURCE-audiotestsrc is-live=true wave=sine freq=440 volume=0.3}"

  local port ca url
  if [ -n "${MAVU_DEMO_PORT:-}" ]; then
    port=$MAVU_DEMO_PORT
  else
    port=$(demo_port 8443)
    [ "$port" = 8443 ] || echo "Port 8443 is taken: the local gateway listens on $port." >&2
  fi
  # The demo program reads it too (mavu_demo_build_settings.cpp).
  export MAVU_DEMO_PORT=$port
  url="https://localhost:$port"
  # The demo program reads both (mavu_demo_build_settings.cpp).
  export MAVU_DEMO_CA_FILE="${MAVU_DEMO_CA_FILE:-$(pwd)/$demo/demo-ca.pem}"
  ca=$MAVU_DEMO_CA_FILE
  rm -f "$ca"
  # Ольга's listening room, playing on by the gateway's clock, invites demo
  # (MAVU_DEMO_ROOM=0 leaves it out). The gateway keeps its sessions in its
  # data folder, so a restarted demo still knows the signed-in account.
  local room=()
  [ "${MAVU_DEMO_ROOM:-1}" != 0 ] && room=(--demo-room)
  "$build/tests/gateway/mavu_test_gateway" --port "$port" --demo "${room[@]}" \
    --data "${MAVU_DEMO_DATA:-$demo/gateway}" --write-ca "$ca" &
  local gateway=$!
  demo_pids+=("$gateway")
  # The gateway writes its CA once the demo data is seeded, which takes a
  # while on a busy machine; it is waited for while the gateway runs.
  for _ in $(seq 1200); do
    [ -s "$ca" ] && break
    kill -0 "$gateway" 2>/dev/null || break
    sleep 0.1
  done
  [ -s "$ca" ] || { echo "The local gateway did not start." >&2; return 1; }

  # Иван on the other side (MAVU_DEMO_PEER=0 leaves him out): he answers calls
  # with the test picture and tone, and answers texts over the direct channel.
  # He also hosts a room for «Северный ветер», invites demo into it and answers
  # its chat (MAVU_DEMO_WATCH_ROOM=0 leaves the room out).
  if [ "${MAVU_DEMO_PEER:-1}" != 0 ]; then
    local watch=()
    [ "${MAVU_DEMO_WATCH_ROOM:-1}" != 0 ] && watch=(--watch-room 501 --invite 1001)
    "$build/tests/call_screens/mavu_call_peer" --base-url "$url" --ca "$ca" \
      --login ivan --password mavu-friend --direct-with 1001 --echo "${watch[@]}" \
      >"$demo/peer.log" 2>&1 &
    demo_pids+=($!)
  fi

  # The demo account's offline cache ("Загрузки"), filled through the cache's own
  # download from the gateway's demo media (MAVU_DEMO_CACHE=0 leaves it as it is).
  if [ "${MAVU_DEMO_CACHE:-1}" != 0 ]; then
    "$build/tests/media_cache/mavu_demo_cache" --base-url "$url" --ca "$ca" \
      --login demo --password mavu-demo || echo "The demo cache was not filled." >&2
  fi

  # The demo account's "Продолжить просмотр", kept on this computer like the
  # program's own (MAVU_DEMO_HISTORY=0 leaves it as it is; a history with
  # records stays).
  if [ "${MAVU_DEMO_HISTORY:-1}" != 0 ]; then
    "$build/tests/services/cinema/mavu_demo_history" --base-url "$url" --ca "$ca" \
      --login demo --password mavu-demo || echo "The demo history was not seeded." >&2
  fi
}
