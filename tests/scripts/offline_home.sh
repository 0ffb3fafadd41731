# Sourced by the script tests that start the real program: seeds a fresh HOME so that start-up
# reaches nothing beyond this machine. The guide would download on its own: a cached guide not yet
# due for renewal keeps it from starting; the news ticker is off. The weather has no switch, so
# where the system allows it the program runs in a network namespace of its own with nothing in
# it (`offline` is the prefix for the command that starts it).
offline_home() {
    local data="$1/.local/share/Vesko/Vesko TV"
    mkdir -p "$data"
    printf '{"epg_time":%s,"news_on":false,"intro_ok":true}' "$(date +%s)" >"$data/settings.json"
    printf '{"-":[[0,0,"",""]]}' >"$data/epg.json"
}
offline=()
if unshare -n true 2>/dev/null; then
    offline=(unshare -n)
fi
