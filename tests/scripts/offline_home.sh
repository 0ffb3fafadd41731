# Sourced by the script tests that start the real program: seeds a fresh HOME so that start-up
# reaches nothing beyond this machine. The guide is the one download the program starts on its
# own; a cached guide that is not yet due for renewal keeps it from starting.
offline_home() {
    local data="$1/.local/share/Vesko/Vesko TV"
    mkdir -p "$data"
    printf '{"epg_time":%s}' "$(date +%s)" >"$data/settings.json"
    printf '{"-":[[0,0,"",""]]}' >"$data/epg.json"
}
