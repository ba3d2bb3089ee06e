#!/bin/sh
# The Debian package as a user meets it, in a fresh minimal Debian 12 tree
# (tools/debian-tree.sh, used through a throw-away layer): apt-get installs
# it with what it depends on and recommends, as a user would, taking the
# debconf question's default; the bind helper alone carries
# cap_net_bind_service, and by default only the group netvane may run it;
# the installed /usr/bin/netvane, which carries none, serves a real udhcpc
# in the network lab as an ordinary user of that group, while neither Qt's
# VNC platform nor a plugin of the user's own gets a privileged port, and a
# user outside the group is told how to get in
# (tests/lab/installed_program.sh); /usr/bin/netvane-serve, which carries
# none either, serves udhcpc from that user's list of known devices and
# ends with 0 on SIGTERM, and tells the user outside the group how to get
# in (tests/lab/installed_serve.sh); an upgrade gives the new helper its
# capability again; answering yes leaves the helper to everyone, and no
# gives it back to the group; an administrator's dpkg-statoverride on the
# helper is kept by upgrades and decides instead of the answer, with the
# capability for a group, without it for root alone, and without it for a
# mode that others may write or that is setuid or setgid; an install on
# which setcap fails still succeeds and says what to do; and apt-get purge
# leaves no file of the package behind, nor its debconf answer. Runs as root.
# usage: installed.sh netvane_VERSION_ARCH.deb
#
# Stages: the first runs on the host (the user's plugin, the tree); --in-tree
# runs on the host with the overlay mounted (tools/in-tree.sh), installs with
# chroot, and drives the installed programs in the lab (installed_program.sh,
# installed_serve.sh).
set -eu
deb=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
here=$(cd "$(dirname "$0")" && pwd)
root_dir=$(cd "$here/../.." && pwd)

if [ "${2:-}" != --in-tree ]; then
    # The user's plugin, built with this machine's Qt, which is the tree's.
    probe=$root_dir/build/package/portprobe
    { cmake -S "$root_dir/tests/package/portprobe" -B "$probe" -G Ninja \
        && cmake --build "$probe"; } >"$root_dir/build/package/portprobe.log" 2>&1 \
        || { tail -n 20 "$root_dir/build/package/portprobe.log"; exit 1; }
    tree=$("$root_dir/tools/debian-tree.sh" bookworm)
    exec "$root_dir/tools/in-tree.sh" "$tree" "$root_dir/build/package/tree" sh "$0" "$deb" --in-tree
fi

fail() { echo "FAIL: $*"; exit 1; }
in_tree() { chroot "$TREE_ROOT" "$@"; }
log=$TREE_ROOT/../install.log
apt_get() {
    DEBIAN_FRONTEND=noninteractive in_tree apt-get -y -q "$@" >>"$log" 2>&1 \
        || fail "apt-get $*: $(tail -n 20 "$log")"
}
dpkg_install() {
    DEBIAN_FRONTEND=noninteractive in_tree dpkg -i "$@" >>"$log" 2>&1 || fail "dpkg -i $*: $(tail -n 20 "$log")"
}
helper=/usr/libexec/netvane/netvane-bind
capabilities() { getcap "$TREE_ROOT$1" | sed 's/.* //'; }
helper_capable() {
    [ "$(capabilities $helper)" = cap_net_bind_service=ep ] \
        || fail "$1: the bind helper has capabilities \"$(capabilities $helper)\""
}
helper_incapable() {
    [ -z "$(capabilities $helper)" ] || fail "$1: the bind helper has \"$(capabilities $helper)\""
}
owner_and_mode() { in_tree stat -c '%U:%G %a' $helper; }
owned_so() {
    [ "$(owner_and_mode)" = "$1" ] || fail "$2: the helper is $(owner_and_mode), not $1"
}
# Without arguments the helper only refuses; what matters is who may start
# it. (env starts it: setpriv's own exec still has root's right to read any
# file.)
helper_said() { in_tree setpriv --reuid="$1" --regid="$1" --init-groups env $helper 2>&1; }
may_run() {
    said=$(helper_said "$1") && fail "it ran: $said"
    echo "$said" | grep -q 'refused: usage' || fail "$2: $1 cannot run the helper: $said"
}
may_not_run() {
    said=$(helper_said "$1") && fail "it ran: $said"
    echo "$said" | grep -q 'Permission denied' || fail "$2: $1 could run the helper: $said"
}
# Answers the debconf question as an administrator would, and applies it.
answer() {
    echo "netvane netvane/ports-for-all-users boolean $1" | in_tree debconf-set-selections
    reconfigure
}
reconfigure() {
    DEBIAN_FRONTEND=noninteractive in_tree dpkg-reconfigure -f noninteractive netvane >>"$log" 2>&1 \
        || fail "dpkg-reconfigure failed: $(tail -n 20 "$log")"
}

# Install, with what the Qt libraries recommend: their other platforms, VNC among them.
cp "$deb" "$TREE_ROOT/tmp/"
apt_get update
apt_get install "/tmp/$(basename "$deb")"
in_tree dpkg-query -W -f='${Status}' qt6-qpa-plugins | grep -q 'install ok installed' \
    || fail "the install did not bring what the Qt libraries recommend"
helper_capable "installed"
for program in /usr/bin/netvane /usr/bin/netvane-serve; do
    [ -z "$(capabilities $program)" ] || fail "the installed $program has capabilities \"$(capabilities $program)\""
done
# The question's default, no: the helper is the system group's.
owned_so "root:netvane 750" "installed"
[ "$(in_tree getent group netvane | cut -d: -f3)" -lt 1000 ] \
    || fail "netvane is not a system group: $(in_tree getent group netvane)"
[ -n "$(in_tree fc-list :lang=zh family)" ] || fail "no font with the Chinese texts came with the package"

# An ordinary user of the group, with no rights but what the package gave
# the helper, and a plugin of the user's own; and a user outside it.
in_tree useradd --create-home --shell /bin/sh --groups netvane bench
in_tree useradd --create-home --shell /bin/sh visitor
may_run bench "installed"
may_not_run visitor "installed"
mkdir -p "$TREE_ROOT/home/bench/plugins/generic"
cp "$root_dir/build/package/portprobe/libportprobe.so" "$TREE_ROOT/home/bench/plugins/generic/"
in_tree chown -R bench:bench /home/bench/plugins
sh "$root_dir/tests/lab/netlab.sh" sh "$root_dir/tests/lab/installed_program.sh" bench /home/bench/plugins visitor
sh "$root_dir/tests/lab/netlab.sh" sh "$root_dir/tests/lab/installed_serve.sh" bench visitor

# An upgrade writes a new helper: its postinst gives it the capability again.
version=$(dpkg-deb -f "$deb" Version)
dpkg-deb -R "$deb" "$TREE_ROOT/../next"
sed -i "s/^Version: .*/Version: $version+1/" "$TREE_ROOT/../next/DEBIAN/control"
dpkg-deb -b "$TREE_ROOT/../next" "$TREE_ROOT/tmp/next.deb" >/dev/null
apt_get install /tmp/next.deb
[ "$(in_tree dpkg-query -W -f='${Version}' netvane)" = "$version+1" ] || fail "the upgrade was not installed"
helper_capable "after the upgrade"
owned_so "root:netvane 750" "after the upgrade"

# The administrator answers yes: every user may run the helper, also after
# an upgrade; and no again gives it back to the group.
answer true
owned_so "root:root 755" "answered yes"
helper_capable "answered yes"
may_run visitor "answered yes"
dpkg_install /tmp/next.deb
owned_so "root:root 755" "upgraded after the answer yes"
helper_capable "upgraded after the answer yes"
answer false
owned_so "root:netvane 750" "answered no"
helper_capable "answered no"
may_not_run visitor "answered no"

# The administrator leaves the helper to a group of their own, whatever the
# answer says. The override's chown clears the capability; dpkg-reconfigure
# sets it again, and so does every upgrade, which keeps the override.
answer true
in_tree groupadd --system labs
in_tree useradd --groups labs labtech
in_tree dpkg-statoverride --update --add root labs 0750 $helper
helper_incapable "after the override's chown"
reconfigure
owned_so "root:labs 750" "reconfigured with the override"
helper_capable "reconfigured with the override"
dpkg_install /tmp/next.deb
owned_so "root:labs 750" "upgraded with the override"
helper_capable "upgraded with the override"
may_run labtech "upgraded with the override"
may_not_run bench "upgraded with the override"

# An override that leaves the helper to root alone keeps the capability off.
in_tree dpkg-statoverride --remove $helper
in_tree dpkg-statoverride --update --add root root 0700 $helper
dpkg_install /tmp/next.deb
owned_so "root:root 700" "upgraded with an override for root alone"
helper_incapable "upgraded with an override for root alone"

# Overrides that let others write the helper, or make it setgid or setuid:
# it gets no capability, one left on it goes, the install says why and
# still succeeds.
for mode in 0757 2755 4711; do
    in_tree dpkg-statoverride --remove $helper
    in_tree dpkg-statoverride --update --add root root $mode $helper
    # A capability left from before, as a chmod by hand keeps it.
    in_tree setcap cap_net_bind_service=+ep $helper
    helper_capable "set by hand under the override root root $mode"
    for step in reconfigured upgraded; do
        if [ $step = reconfigured ]; then
            said=$(DEBIAN_FRONTEND=noninteractive in_tree dpkg-reconfigure -f noninteractive netvane 2>&1) \
                || fail "dpkg-reconfigure fails under the override root root $mode: $said"
        else
            said=$(DEBIAN_FRONTEND=noninteractive in_tree dpkg -i /tmp/next.deb 2>&1) \
                || fail "the upgrade fails under the override root root $mode: $said"
        fi
        owned_so "root:root ${mode#0}" "$step with the override root root $mode"
        helper_incapable "$step with the override root root $mode"
        echo "$said" | grep -q "netvane-bind has the mode $mode," \
            || fail "$step with the override root root $mode, the install did not say why: $said"
        [ "$(in_tree dpkg-query -W -f='${db:Status-Abbrev}' netvane)" = "ii " ] \
            || fail "netvane is not installed after it was $step with the override root root $mode"
    done
done
in_tree dpkg-statoverride --remove $helper

# A file system that cannot hold the capability: setcap fails, the install
# goes on and says how to run the tool.
mkdir -p "$TREE_ROOT/tmp/failing"
printf '#!/bin/sh\necho "Failed to set capabilities on file" >&2\nexit 1\n' >"$TREE_ROOT/tmp/failing/setcap"
chmod +x "$TREE_ROOT/tmp/failing/setcap"
in_tree dpkg --unpack /tmp/next.deb >>"$log" 2>&1 || fail "dpkg --unpack failed: $(tail -n 20 "$log")"
said=$(in_tree env PATH=/tmp/failing:/usr/sbin:/usr/bin:/sbin:/bin dpkg --configure netvane 2>&1) \
    || fail "the install fails when setcap does: $said"
echo "$said" | grep -q 'sudo netvane' || fail "the install did not say how to run the tool: $said"
[ "$(in_tree dpkg-query -W -f='${db:Status-Abbrev}' netvane)" = "ii " ] || fail "netvane is not installed"

# Purge: no file of the package stays, nor its debconf answer. Directories
# that other packages own may, and dpkg keeps those.
question() { grep -q '^Name: netvane/ports-for-all-users$' "$TREE_ROOT/var/cache/debconf/config.dat"; }
question || fail "debconf does not hold the answer"
in_tree dpkg-query -L netvane >"$TREE_ROOT/../files"
rm -f "$TREE_ROOT/tmp/"*.deb
apt_get purge netvane
while read -r path; do
    [ "$path" != /. ] && [ -e "$TREE_ROOT$path" ] || continue
    [ -d "$TREE_ROOT$path" ] && in_tree dpkg-query -S "$path" >/dev/null 2>&1 && continue
    fail "$path is left after the purge"
done <"$TREE_ROOT/../files"
left=$(find "$TREE_ROOT" -xdev -name '*netvane*' ! -path "$TREE_ROOT/home/*")
[ -z "$left" ] || fail "the purge left: $left"
! question || fail "the purge left the debconf answer"
echo "ok: installed for a group by default, the window and netvane-serve used as an ordinary user of it without a capability, left to everyone and back, to another group and to root alone, refused for unsafe modes, upgraded and purged in a fresh Debian 12 tree"
