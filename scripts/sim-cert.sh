#!/usr/bin/env bash
# Makes a throwaway certificate set for the substitute platform service in <dir>:
#   ca.pem                    the CA to trust (API_CA_FILE)
#   server.pem, server.key    for localhost, 127.0.0.1 and ::1
#   wrong.pem, wrong.key      same CA, for another name only (name-check tests)
# Keys are EC P-256 (quick to make) and readable by the owner only.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 <dir>" >&2; exit 2; }
dir=$1
mkdir -p "$dir"
cd "$dir"
umask 077

openssl req -x509 -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
  -keyout ca.key -out ca.pem -days 30 -subj "/CN=velnar-sim throwaway CA" \
  -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null

# issue <name> <subjectAltName>
issue() {
  openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
    -keyout "$1.key" -out "$1.csr" -subj "/CN=$1" 2>/dev/null
  printf '%s\n' "basicConstraints=critical,CA:FALSE" \
    "keyUsage=critical,digitalSignature" "extendedKeyUsage=serverAuth" \
    "subjectAltName=$2" >"$1.ext"
  openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -CAcreateserial \
    -days 30 -sha256 -extfile "$1.ext" -out "$1.pem" 2>/dev/null
  rm -f "$1.csr" "$1.ext"
}
issue server "DNS:localhost,IP:127.0.0.1,IP:::1"
issue wrong "DNS:wrong-name.invalid"
rm -f ca.srl
# The certificates themselves are public.
chmod 644 ca.pem server.pem wrong.pem
