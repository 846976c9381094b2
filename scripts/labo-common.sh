# Shared by the lab view's scripts (sourced): runs the calling script again inside Xvfb, then
# gives it a mosquitto of its own on 127.0.0.1. Sets work (a temporary folder), port, broker.

labo_in_xvfb() {
    if [ -z "${INSIDE_XVFB:-}" ]; then
        export INSIDE_XVFB=1
        exec xvfb-run -a -s "-screen 0 1400x900x24" dbus-run-session -- "$@"
    fi
}

labo_private_broker() {
    work=$(mktemp -d)
    port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
    printf 'listener %s 127.0.0.1\nallow_anonymous true\nmax_queued_messages 0\nsys_interval 1\n' "$port" >"$work/m.conf"
    if [ "$(id -u)" = 0 ]; then echo "user root" >>"$work/m.conf"; fi
    mosquitto -c "$work/m.conf" 2>/dev/null &
    broker=$!
    sleep 0.5
}
