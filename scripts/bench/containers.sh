# Reading a file from ext4 inside containers, against the same file in the
# plain image: LUKS2 (aes-xts-plain64, decrypted in user space) and an LVM2
# linear logical volume.

# PATH: v.img (ext4, /file of 1 GiB), luks.img (LUKS2 whose payload is v.img,
# encrypted by python3-cryptography), pw (its passphrase); pv.img (an LVM2
# physical volume whose linear volume vgbench/data holds v.img) when loop
# devices may be used.
make_container_volumes()
{
  mkdir -p "$1/tree"
  dd if=/dev/urandom of="$1/tree/file" bs=1M count=1024 status=none
  mke2fs -q -F -t ext4 -d "$1/tree" "$1/v.img" 1100M
  rm -rf "$1/tree"
  printf 'bench' > "$1/pw"
  truncate -s 1116M "$1/luks.img"
  cryptsetup luksFormat -q --type luks2 --pbkdf pbkdf2 --pbkdf-force-iterations 1000 --key-file "$1/pw" "$1/luks.img"
  python3 - "$1/luks.img" "$1/pw" "$1/v.img" <<'P'
import re, subprocess, sys
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
image, keyfile, plain = sys.argv[1:4]
run = lambda *a: subprocess.run(a, capture_output=True, text=True, check=True).stdout
key = bytes.fromhex(''.join(re.findall(r'\b[0-9a-f]{2}\b', run('cryptsetup', 'luksDump', '--dump-volume-key',
    '--batch-mode', '--key-file', keyfile, image).split('MK dump:')[1])))
segment = run('cryptsetup', 'luksDump', image).split('Data segments:')[1]
offset = int(re.search(r'offset:\s+(\d+) \[bytes\]', segment).group(1))
sector = int(re.search(r'sector:\s+(\d+)', segment).group(1))
with open(plain, 'rb') as f, open(image, 'r+b') as out:
    out.seek(offset)
    at = 0
    while chunk := f.read(1 << 20):
        enc = bytearray()
        for i in range(0, len(chunk), sector):
            c = Cipher(algorithms.AES(key), modes.XTS(((at + i) // 512).to_bytes(16, 'little'))).encryptor()
            enc += c.update(chunk[i:i + sector]) + c.finalize()
        out.write(enc)
        at += len(chunk)
P
  truncate -s 1200M "$1/pv.img"
  local loop config='global{activation=0} backup{backup=0 archive=0}'
  if loop=$(losetup -f --show "$1/pv.img" 2>/dev/null); then
    local ok=1
    pvcreate -q --config "$config" --devices "$loop" "$loop" &&
      vgcreate -q --config "$config" --devices "$loop" vgbench "$loop" &&
      lvcreate -q --config "$config" --devices "$loop" -an -Zn -L 1100M -n data vgbench || ok=0
    local start
    start=$(pvs --config "$config" --devices "$loop" --noheadings --units b --nosuffix -o pe_start 2>/dev/null | tr -d ' ')
    losetup -d "$loop"
    if ((ok)); then
      dd if="$1/v.img" of="$1/pv.img" bs=1M oflag=seek_bytes seek="$start" conv=notrunc,sparse status=none
    else
      rm -f "$1/pv.img"
    fi
  else
    rm -f "$1/pv.img"
  fi
}

if ! command -v cryptsetup >/dev/null; then
  bench_skip "cat of a 1 GiB file in LUKS2" "cryptsetup is not installed"
else
  dir=$(bench_fixture containers-1g make_container_volumes)
  bench_pair "cat of a 1 GiB file in LUKS2 aes-xts" 1.5 "plain image" \
    "$CLI cat --passphrase-file $dir/pw $dir/luks.img /file" "$CLI cat $dir/v.img /file"
  if [ -e "$dir/pv.img" ]; then
    bench_pair "cat of a 1 GiB file in an LVM2 linear LV" 1.1 "plain image" \
      "$CLI cat --lv vgbench/data $dir/pv.img /file" "$CLI cat $dir/v.img /file"
  else
    bench_skip "cat of a 1 GiB file in an LVM2 linear LV" "no loop device to make the physical volume"
  fi
fi
