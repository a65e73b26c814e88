# shellcheck shell=bash
# The test environment that scripts/test.sh makes for the whole run and tests/support/own-network.sh
# makes again for a test that needs a network of its own: the test network, the test broker, and
# the bridges that let a test in a network of its own reach the run's broker. Source it after
# scripts/lib.sh; it does nothing on its own.

TEST_ADDRESS_A=10.231.0.1
TEST_ADDRESS_B=10.231.0.2
TEST_PREFIX_LENGTH=24
TEST_INTERFACE_A=orbtest0
TEST_INTERFACE_B=orbtest1

# The broker's ports on 127.0.0.1: TLS, plain AMQP, and TLS on 443 for the port fallback.
TEST_BROKER_PORTS=(5671 5672 443)

setup_test_network() {
  ip link set lo up
  ip link add "$TEST_INTERFACE_A" type veth peer name "$TEST_INTERFACE_B"
  ip addr add "$TEST_ADDRESS_A/$TEST_PREFIX_LENGTH" dev "$TEST_INTERFACE_A"
  ip addr add "$TEST_ADDRESS_B/$TEST_PREFIX_LENGTH" dev "$TEST_INTERFACE_B"
  ip link set "$TEST_INTERFACE_A" up
  ip link set "$TEST_INTERFACE_B" up
  # Both ends stay in this namespace: both addresses are local here, and
  # every test process reaches either one.
  local a
  for a in "$TEST_ADDRESS_A" "$TEST_ADDRESS_B"; do
    ip -4 -o addr show | grep -F " $a/" >/dev/null || die "test address $a is missing"
    if command -v ping >/dev/null; then
      ping -c1 -W1 "$a" >/dev/null || die "test address $a does not answer"
    fi
  done
  export ORBICASTER_TEST_ADDRESS_A=$TEST_ADDRESS_A
  export ORBICASTER_TEST_ADDRESS_B=$TEST_ADDRESS_B
  export ORBICASTER_TEST_INTERFACE=$TEST_INTERFACE_A
  log "network: lo, $TEST_INTERFACE_A=$TEST_ADDRESS_A, $TEST_INTERFACE_B=$TEST_ADDRESS_B"
}

# RabbitMQ: a throw-away node on 127.0.0.1 with TLS on 5671 (and 443, for the port fallback),
# plain AMQP on 5672, a throw-away CA, one test user and vhost (no guest). Erlang distribution
# runs over an epmd of its own on a port of its own. start_rabbitmq only launches it, so that its
# ~7 s boot overlaps the rest of the set-up; wait_for_rabbitmq then waits for it.
RABBITMQ_EPMD_PORT=14369
RABBITMQ_DIST_PORT=25672

# start_rabbitmq [FOLDER]: the node's files in FOLDER ($ORBICASTER_TEST_TMP/rabbitmq by default).
start_rabbitmq() {
  local base=${1:-$ORBICASTER_TEST_TMP/rabbitmq}
  local tls=$base/tls password
  mkdir -p "$tls" "$base/mnesia" "$base/log" "$base/home"
  chmod 0700 "$base/home"

  # EC keys: made in milliseconds, where RSA keys take a while.
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -sha256 \
    -keyout "$tls/ca.key" -out "$tls/ca.pem" -subj "/CN=Orbicaster test CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    2>/dev/null || die "could not make the test CA"
  openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -sha256 \
    -keyout "$tls/server.key" -out "$tls/server.csr" -subj "/CN=localhost" 2>/dev/null \
    || die "could not make the broker's key"
  printf 'subjectAltName=DNS:localhost\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n' \
    >"$tls/server.ext"
  openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca.key" -CAcreateserial \
    -days 2 -sha256 -extfile "$tls/server.ext" -out "$tls/server.pem" 2>/dev/null \
    || die "could not sign the broker's certificate"

  password=$(openssl rand -hex 16)
  cat >"$base/rabbitmq.conf" <<EOF
listeners.tcp.1 = 127.0.0.1:5672
listeners.ssl.1 = 127.0.0.1:5671
listeners.ssl.2 = 127.0.0.1:443
ssl_options.cacertfile = $tls/ca.pem
ssl_options.certfile = $tls/server.pem
ssl_options.keyfile = $tls/server.key
ssl_options.verify = verify_none
ssl_options.fail_if_no_peer_cert = false
distribution.listener.interface = 127.0.0.1
distribution.listener.port_range.min = $RABBITMQ_DIST_PORT
distribution.listener.port_range.max = $RABBITMQ_DIST_PORT
default_user = orbicaster-test
default_pass = $password
default_vhost = orbicaster
default_permissions.configure = .*
default_permissions.read = .*
default_permissions.write = .*
loopback_users = none
disk_free_limit.absolute = 1MB
log.console = false
log.file.level = info
EOF
  : >"$base/rabbitmq-env.conf"
  echo '[].' >"$base/enabled_plugins"

  # The server and rabbitmqctl must agree on all of these (the cookie lives in HOME).
  cat >"$base/env.sh" <<EOF
export HOME=$base/home
export RABBITMQ_NODENAME=orbicaster-test@localhost
export RABBITMQ_CONF_ENV_FILE=$base/rabbitmq-env.conf
export RABBITMQ_CONFIG_FILE=$base/rabbitmq.conf
export RABBITMQ_ENABLED_PLUGINS_FILE=$base/enabled_plugins
export RABBITMQ_MNESIA_BASE=$base/mnesia
export RABBITMQ_LOG_BASE=$base/log
export RABBITMQ_PID_FILE=$base/rabbitmq.pid
export RABBITMQ_DIST_PORT=$RABBITMQ_DIST_PORT
export ERL_EPMD_PORT=$RABBITMQ_EPMD_PORT
export ERL_EPMD_ADDRESS=127.0.0.1
EOF
  cat >"$base/rabbitmqctl" <<EOF
#!/bin/sh
# rabbitmqctl against the test node only.
. "$base/env.sh"
exec /usr/lib/rabbitmq/bin/rabbitmqctl "\$@"
EOF
  chmod 0755 "$base/rabbitmqctl"

  # The node's variables (HOME above all) stay out of the tests' environment.
  start_server epmd env ERL_EPMD_PORT="$RABBITMQ_EPMD_PORT" epmd -address 127.0.0.1 -port "$RABBITMQ_EPMD_PORT"
  wait_for_port epmd 127.0.0.1 "$RABBITMQ_EPMD_PORT" 10
  # /usr/sbin/rabbitmq-server would switch to the rabbitmq user; the script below it does not.
  start_server rabbitmq sh -c ". '$base/env.sh' && exec /usr/lib/rabbitmq/bin/rabbitmq-server"

  export ORBICASTER_TEST_AMQP_HOST=localhost
  export ORBICASTER_TEST_AMQP_TLS_PORT=5671
  export ORBICASTER_TEST_AMQP_PLAIN_PORT=5672
  export ORBICASTER_TEST_AMQP_USER=orbicaster-test
  export ORBICASTER_TEST_AMQP_PASSWORD=$password
  export ORBICASTER_TEST_AMQP_VHOST=orbicaster
  export ORBICASTER_TEST_AMQP_CA=$tls/ca.pem
  export ORBICASTER_TEST_RABBITMQCTL=$base/rabbitmqctl
}

wait_for_rabbitmq() {
  local started=$SECONDS
  wait_for_port rabbitmq 127.0.0.1 5671 120
  wait_for_cmd rabbitmq 120 "$ORBICASTER_TEST_RABBITMQCTL" -q await_startup --timeout 120
  log "RabbitMQ answers on 127.0.0.1 ports 5671, 5672 and 443 (waited $((SECONDS - started))s more)"
}

# rabbitmqctl starts an epmd of its own (a daemon, outside every server's process group) when it
# finds none; ours is up first, but a late call could still leave one behind.
# stop_stray_epmd FOLDER: for the node whose files are in FOLDER.
stop_stray_epmd() {
  local base=$1 pid
  [[ -n $base ]] || return 0
  for pid in $(pgrep -x epmd 2>/dev/null); do
    if tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null \
      | grep -xF "RABBITMQ_MNESIA_BASE=$base/mnesia" >/dev/null; then
      kill "$pid" 2>/dev/null || true
    fi
  done
}

# ---------------------------------------------------------------------------
# A test in a network namespace of its own reaches the run's broker through these: in the run's
# namespace a unix socket a port (a unix socket is a file, which every namespace sees) passes each
# connection on to the broker's port; in the test's namespace a listener on the same port of
# 127.0.0.1 passes each connection on to that socket. The broker's certificate names localhost and
# stays valid: the test still connects to localhost at the usual port.

# start_broker_bridges FOLDER: the run's side, one socket a port in FOLDER.
start_broker_bridges() {
  local folder=$1 port
  mkdir -p "$folder"
  chmod 0700 "$folder"
  for port in "${TEST_BROKER_PORTS[@]}"; do
    start_server "broker-bridge-$port" socat "UNIX-LISTEN:$folder/$port,fork,mode=0600" "TCP4:127.0.0.1:$port"
  done
  for port in "${TEST_BROKER_PORTS[@]}"; do
    wait_for_cmd "broker-bridge-$port" 10 test -S "$folder/$port"
  done
  export ORBICASTER_TEST_BROKER_BRIDGES=$folder
}

# start_broker_forwarders: the test's side, in its own namespace.
start_broker_forwarders() {
  local folder=${ORBICASTER_TEST_BROKER_BRIDGES:?the run has no broker bridges} port
  for port in "${TEST_BROKER_PORTS[@]}"; do
    start_server "broker-forwarder-$port" socat "TCP4-LISTEN:$port,bind=127.0.0.1,reuseaddr,fork" \
      "UNIX-CONNECT:$folder/$port"
  done
  for port in "${TEST_BROKER_PORTS[@]}"; do
    wait_for_port "broker-forwarder-$port" 127.0.0.1 "$port" 10
  done
}
