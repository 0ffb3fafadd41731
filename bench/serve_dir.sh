# Sourced by benchmark scripts: serve_dir DIR serves DIR over loopback HTTP with Python's server,
# sets $port and $server, stops the server when the script exits, and returns once it accepts
# connections (a loaded machine may take more than a second to start it).
serve_dir() {
    port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
    (cd "$1" && exec python3 -m http.server "$port" --bind 127.0.0.1 > /dev/null 2>&1) &
    server=$!
    trap 'kill $server 2> /dev/null || true' EXIT
    for _ in $(seq 50); do
        python3 -c "import socket; socket.create_connection(('127.0.0.1',$port),1)" 2> /dev/null && return 0
        sleep 0.1
    done
    echo "the loopback server did not start" >&2
    return 1
}
