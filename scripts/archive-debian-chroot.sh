#!/bin/bash
# From a fresh Debian 12 to a running archive with the README's own commands, in a chroot made
# by debootstrap from Debian's registry: PostgreSQL and the project's .deb installed, the
# archive's role and database made, the archive run as its service's user over the local socket
# (peer authentication, no password anywhere), a recorder on the simulated board publishing
# through mosquitto, and a reader, member of morvane_lecteur alone, exporting the bench with
# morvane-view --db.
#
#   sudo scripts/archive-debian-chroot.sh [PAQUET.deb]
#
# Without a package it builds one from this tree (build/deb, Release, no tests). The chroot is
# made afresh under /var/tmp and removed at the end (KEEP=1 keeps it). No systemd runs in a
# chroot, so two steps stand in for it: the service's user is made with useradd (systemd makes
# it for the unit), and the archive is started with the unit's command line as that user.
# PostgreSQL listens on its socket alone, mosquitto on 127.0.0.1 alone.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
mirror=${MIRROR:-http://deb.debian.org/debian}
deb=${1:-}

say() { printf '\n== %s\n' "$*"; }
fail() {
    printf '\nÉCHEC : %s\n' "$*" >&2
    exit 1
}

[ "$(id -u)" = 0 ] || fail "à lancer sous root (debootstrap, chroot, mount)"

work=$(mktemp -d /var/tmp/morvane-bookworm-XXXXXX)
root=$work/root
mounted=()
pids=()
cleanup() {
    set +e
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
    if [ -x "$root/usr/bin/pg_ctlcluster" ]; then
        chroot "$root" pg_ctlcluster 15 main stop -m fast 2>/dev/null
    fi
    # Whatever still runs inside the chroot was started by this script: ended by its id.
    for proc in /proc/[0-9]*; do
        [ "$(readlink "$proc/root" 2>/dev/null)" = "$root" ] && kill "${proc#/proc/}"
    done
    sleep 1
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount "${mounted[$i]}"; done
    if [ "${KEEP:-0}" = 1 ]; then
        echo "chroot gardé : $root"
    else
        rm -rf --one-file-system "$work"
    fi
}
trap cleanup EXIT

mount_in() { # mount_in TARGET mount-arguments...
    local target=$1
    shift
    mount "$@" "$target"
    mounted+=("$target")
}

# The chroot's own /dev: a few nodes bound one by one from the host's, its own pty instance and
# its own shared memory, so that nothing mounted here ever shows in the host's /dev.
make_dev() {
    mount_in "$root/dev" -t tmpfs -o mode=0755,nosuid tmpfs
    for node in null zero full random urandom tty; do
        touch "$root/dev/$node"
        mount_in "$root/dev/$node" --bind "/dev/$node"
    done
    mkdir -p "$root/dev/pts" "$root/dev/shm"
    mount_in "$root/dev/pts" -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts
    ln -s pts/ptmx "$root/dev/ptmx"
    mount_in "$root/dev/shm" -t tmpfs -o mode=1777,nosuid,nodev tmpfs
    ln -s /proc/self/fd "$root/dev/fd"
}

in_root() { chroot "$root" "$@"; }
psql_as_postgres() { in_root sudo -u postgres psql -X -At "$@"; }

free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

wait_until() { # wait_until SECONDS DESCRIPTION COMMAND...
    local seconds=$1 what=$2
    shift 2
    for ((i = 0; i < seconds * 2; i++)); do
        if "$@" >/dev/null 2>&1; then return 0; fi
        sleep 0.5
    done
    fail "$what"
}

say "Debian 12 de base (debootstrap bookworm, $mirror), pendant que le paquet se construit"
command -v debootstrap >/dev/null || apt-get install -y debootstrap >/dev/null
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1 &
bootstrap=$!
pids+=("$bootstrap")
if [ -z "$deb" ]; then
    say "paquet construit depuis $here (build/deb)"
    cmake -S "$here" -B "$here/build/deb" -DCMAKE_BUILD_TYPE=Release -DMORVANE_BUILD_TESTS=OFF \
        >/dev/null
    cmake --build "$here/build/deb" -j2 >/dev/null
    (cd "$here/build/deb" && cpack -G DEB >/dev/null)
    deb=$(ls -t "$here"/build/deb/morvane_*.deb | head -1)
fi
deb=$(realpath "$deb")
echo "paquet : $deb"

wait "$bootstrap" || fail "debootstrap (voir $work/debootstrap.log)"
in_root cat /etc/debian_version
mount_in "$root/proc" -t proc proc
make_dev
cp /etc/resolv.conf "$root/etc/resolv.conf"
echo "127.0.1.1 $(hostname)" >>"$root/etc/hosts" # sudo looks its host up
cat >"$root/etc/apt/sources.list" <<LISTE
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb ${mirror%/debian}/debian-security bookworm-security main
LISTE
# No service starts by itself in a chroot: the script starts each one.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"
cp "$deb" "$root/tmp/"
package=/tmp/$(basename "$deb")

say "README : sudo apt install postgresql ./morvane_*.deb (et mosquitto, sudo pour ce script)"
in_root apt-get update >"$work/apt.log" 2>&1 || fail "apt-get update (voir $work/apt.log)"
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
    postgresql mosquitto sudo "$package" >>"$work/apt.log" 2>&1 ||
    fail "apt-get install (voir $work/apt.log)"
in_root dpkg-query -W -f '${Package} ${Version}\n' postgresql-15 mosquitto morvane

say "PostgreSQL 15 démarré (pg_ctlcluster), sur sa socket seulement"
echo "listen_addresses = ''" >"$root/etc/postgresql/15/main/conf.d/socket-seulement.conf"
in_root pg_ctlcluster 15 main start
in_root pg_lsclusters

say "le courtier (mosquitto) sur 127.0.0.1"
port=$(free_port)
printf 'listener %s 127.0.0.1\nallow_anonymous true\n' "$port" >"$root/etc/mosquitto/essai.conf"
chroot "$root" mosquitto -c /etc/mosquitto/essai.conf >"$work/mosquitto.log" 2>&1 &
pids+=($!)
echo "courtier : 127.0.0.1:$port"

say "l'utilisateur du service (systemd le fait pour l'unité)"
in_root useradd --system --home-dir /var/lib/morvane-archive --create-home \
    --shell /usr/sbin/nologin morvane-archive
in_root id morvane-archive

say "README : le rôle et la base de l'archive, le rôle des lecteurs"
set -x
in_root sudo -u postgres createuser morvane-archive
in_root sudo -u postgres createdb --owner=morvane-archive morvane
in_root sudo -u postgres psql -c 'CREATE ROLE morvane_lecteur NOLOGIN'
in_root sudo mkdir -p /etc/morvane
in_root sudo tee /etc/morvane/archive.conf <<FIN
mqtt = 127.0.0.1:$port
topic = labo
db = dbname=morvane
FIN
set +x

say "l'archive, lancée comme l'unité la lance (ExecStart, sous morvane-archive)"
chroot --userspec=morvane-archive:morvane-archive "$root" env HOME=/var/lib/morvane-archive \
    STATE_DIRECTORY=/var/lib/morvane-archive /usr/bin/morvane-archive \
    --config /etc/morvane/archive.conf >"$work/archive.log" 2>&1 &
pids+=($!)
wait_until 60 "l'archive ne s'est pas connectée à sa base" \
    grep -q "base de données connectée" "$work/archive.log"
cat "$work/archive.log"

say "un enregistreur sur la carte simulée publie le banc « banc1 »"
chroot "$root" morvane-board --link /tmp/carte >"$work/board.log" 2>&1 &
pids+=($!)
wait_until 30 "la carte simulée n'a pas démarré" test -e "$root/tmp/carte"
chroot "$root" morvane-record --port /tmp/carte --period 1 --output /tmp/banc1.txt \
    --mqtt "127.0.0.1:$port" --topic labo/banc1 >"$work/record.log" 2>&1 &
pids+=($!)
stored() { psql_as_postgres -d morvane -c "SELECT count(*) FROM morvane_ticks WHERE banc = 'banc1'"; }
fifteen_stored() { [ "$(stored)" -ge 15 ]; }
wait_until 120 "aucune mesure du banc dans l'archive" fifteen_stored
echo "mesures de banc1 dans l'archive : $(stored)"

say "README : un lecteur, membre de morvane_lecteur et rien d'autre, exporte le banc"
in_root useradd --create-home alice
set -x
in_root sudo -u postgres createuser alice
in_root sudo -u postgres psql -c 'GRANT morvane_lecteur TO alice'
in_root sudo -u alice morvane-view --db dbname=morvane --bench banc1 --export /home/alice/banc1.csv
set +x
head -5 "$root/home/alice/banc1.csv"
echo "… $(($(wc -l <"$root/home/alice/banc1.csv") - 1)) lignes"
if in_root sudo -u alice psql -X -d morvane -c 'DELETE FROM morvane_minutes' 2>"$work/refus.log"; then
    fail "le lecteur a pu effacer des mesures"
fi
echo "écriture refusée au lecteur : $(cat "$work/refus.log")"

say "journal de l'archive"
cat "$work/archive.log"
say "réussi : Debian 12 nue → archive en marche, lue par un lecteur"
