#!/bin/sh
# SPDX-License-Identifier: MIT
# Writes the signed copies of the samples that the certificate tests read:
#   sample-signed.dll    samples/sample.dll signed with SHA-256 by a throwaway
#                        certificate (its organisation holds a comma, which
#                        RFC 4514 escapes), with an RFC 3161 time stamp at a
#                        fixed time, and a nested SHA-1 signature
#   sample64-signed.dll  samples/sample64.dll signed with SHA-256, no time stamp
#   sample-sha384-signed.dll  samples/sample.dll signed with SHA-384
# Needs openssl and osslsigncode. The keys are made afresh on every run, so
# the output differs from run to run; the tests read only what holds for
# every run (the names, the algorithms, the digests matching).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
samples="$here/../../../samples"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

cat > ext.cnf <<'CNF'
[ca]
basicConstraints = critical, CA:true
keyUsage = critical, keyCertSign
[signer]
basicConstraints = CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
[tsa]
basicConstraints = CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = critical, timeStamping
CNF

key() { openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$1.key" 2>/dev/null; }
key ca
openssl req -new -x509 -key ca.key -subj "/C=DE/O=Test Root/CN=Test Code Signing Root" -days 3650 \
  -set_serial 0x01 -extensions ca -config ext.cnf -out ca.pem 2>/dev/null
for who in signer tsa; do
  key "$who"
done
openssl req -new -key signer.key -subj "/C=DE/O=Example, Inc./CN=Example Signer" -out signer.csr
openssl x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -set_serial 0x00a1b2c3d4e5f60718 -days 3650 \
  -extfile ext.cnf -extensions signer -out signer.pem 2>/dev/null
openssl req -new -key tsa.key -subj "/C=DE/O=Test Root/CN=Test Time Stamps" -out tsa.csr
openssl x509 -req -in tsa.csr -CA ca.pem -CAkey ca.key -set_serial 0x42 -days 3650 \
  -extfile ext.cnf -extensions tsa -out tsa.pem 2>/dev/null
cat signer.pem ca.pem > chain.pem
rm -f "$here/sample-signed.dll" "$here/sample64-signed.dll" "$here/sample-sha384-signed.dll"
cat tsa.pem ca.pem > tsa-chain.pem

osslsigncode sign -certs chain.pem -key signer.key -h sha256 -n "Sample Program" \
  -TSA-certs tsa-chain.pem -TSA-key tsa.key -TSA-time 1700000000 \
  -in "$samples/sample.dll" -out once.dll >/dev/null
osslsigncode sign -certs chain.pem -key signer.key -h sha1 -nest -in once.dll -out "$here/sample-signed.dll" >/dev/null
osslsigncode sign -certs chain.pem -key signer.key -h sha256 \
  -in "$samples/sample64.dll" -out "$here/sample64-signed.dll" >/dev/null
osslsigncode sign -certs chain.pem -key signer.key -h sha384 \
  -in "$samples/sample.dll" -out "$here/sample-sha384-signed.dll" >/dev/null
echo "wrote the signed samples in $here"
