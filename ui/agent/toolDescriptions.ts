// The tools' descriptions as the agent reads them in `tools/list`: Japanese lines joined by
// line breaks. They name the tools and commands to use, so they change with them.

import { SNAPSHOT_FIT_SIDE, SNAPSHOT_MAX_SIDE } from './snapshotScale';
import { DEFAULT_SCRIPT_TIMEOUT_MS, MAX_SCRIPT_TIMEOUT_MS, SCRIPT_COMMAND_LIMIT } from './scriptLimits';

const lines = (...text: string[]): string => text.join('\n');

/** Descriptions by tool name. */
export const toolDescriptions = {
  list_documents: lines(
    '保存フォルダ（~/Documents/Vantrel Draw）の文書と、前のバージョンのアプリに残っているデータ（legacy）の一覧を返す。',
    'open: true が今アプリで開いている文書。別の文書を編集するには open_document、legacy を使うには import_legacy。',
  ),
  open_document: lines(
    '保存フォルダの文書をアプリで開く（画面が切り替わる。開いていた文書は先に保存される）。',
    'fileName は list_documents の fileName。開いた後は get_document / apply_commands がこの文書に対して働く。',
  ),
  create_document: lines(
    '保存フォルダに、width × height のアートボードを 1 つ持つ新しい文書を作る（ホーム画面の「新規」と同じ）。',
    'ファイル名は name から決まり、既存のファイルを上書きすることはない。open: true（既定）なら、開いている文書を保存してから作った文書を開く。',
    '重い試行は別の文書に分けるとよい。単位は文書ごとに決める（例: A5 を 0.1mm 単位なら 1480 × 2100。印刷するなら updateArtboard で print を付ける）。',
  ),
  import_legacy: lines(
    '前のバージョンのアプリのデータ（list_documents の legacy）を、新しい文書ファイルとして取り込む（元のデータは消えない）。',
    'open: true（既定）なら取り込んだ文書を開く。',
    '2 回取り込むとファイルが 2 つできる。legacy の sameNameDocument に文書があれば、取り込まずに open_document でその文書を開くほうがよい。',
  ),
  place_image: lines(
    'PNG か JPEG の画像ファイルを文書に埋め込んで配置する（1 回のアンドゥ）。',
    '読めるのはダウンロード・デスクトップ・ピクチャ・書類フォルダの中だけ。path は絶対パス。',
    'parentId を省くと、選択中のアートボード（なければ最初のアートボード）の作業レイヤーに置く。位置と大きさを省くとアートボードの半分に収まる大きさで中央に置く。width と height の片方だけなら縦横比を保つ。',
    '画像には塗りと線がなく、ブール演算やパスの編集の対象にならない。',
  ),
  trace_image: lines(
    '画像ノードをトレースして、色ごとの塗りだけのパスにする（1 回のアンドゥ）。',
    'パスは画像のすぐ前にグループとしてまとめられ、元の画像は非表示にして残す。グループが選択され、その id とパスの数が返る。',
    'preset: bw（白黒。ロゴ・線画）/ few（少ない色。アイコン・イラスト）/ many（多い色。写真っぽいもの）。既定 few。',
    '細かい設定: colorPrecision（色の細かさ 1〜8）、layerDifference（色の差 1〜255）、filterSpeckle（ノイズ除去の px。既定 4）、cornerThreshold（角とみなす角度。既定 60）。',
    'パスが 3000 個を超えるとエラーになる。結果は get_snapshot で確かめること。',
  ),
  remove_background: lines(
    '画像の主役（人・動物・物）を残して背景を透明にする（処理はこのコンピューターの中で完結する）。背景の除去は macOS でだけ使えます。',
    '新しい画像が元の画像の上に、同じ位置・大きさ・回転・遠近で置かれ、元の画像は非表示にして残す。新しい画像が選択され、その id と主役の割合（coverage）が返る。',
    '主役がほとんど残らなかったときや、ほとんど全体が残ったときは warning が付く。',
  ),
  run_script: lines(
    'JavaScript（関数の本体）をアプリの中の隔離された環境（Web Worker。画面・ファイル・ネットには触れられない）で実行し、vd.emit で出したコマンドを 1 つのトランザクションとして適用する（1 回のアンドゥ）。',
    '大量の変更や繰り返しの変更（グリッド、全ページの見出しをそろえる、条件で探して直す）に使う。少しの変更なら apply_commands のほうが簡単。',
    '使えるもの: vd.doc（文書の写し・読み取り専用。get_document の detailed と同じ構造）、vd.emit(...commands)（apply_commands と同じ形のコマンド）、vd.id(prefix)（後のコマンドから参照できる新しい id）、',
    'vd.bounds(id)（アートボード座標）、vd.worldBounds(id)、vd.artboardOf(id)、vd.find(node => 条件)、console.log（logs に入る）。return した値は JSON にできれば result に入る。',
    `同期で書くこと（await 不可）。既定 ${DEFAULT_SCRIPT_TIMEOUT_MS / 1000} 秒で止める（timeoutMs で最大 ${MAX_SCRIPT_TIMEOUT_MS / 1000} 秒）。コマンドは ${SCRIPT_COMMAND_LIMIT} 個まで。1 つでも失敗したら何も変更されない。コマンドを出さなければ文書を調べるだけ（読み取り）。`,
    '例: const ab = vd.doc.artboards["artboard_1"]; for (let i = 0; i < 10; i++) vd.emit({ type: "createShape", parentId: ab.children[0], shape: { type: "ellipse", x: 20 + i * 40, y: 20, width: 30, height: 30 } }); return "10 個";',
  ),
  list_printers: lines(
    'プリンターとその状態（idle / printing / stopped と理由）と設定（options: key・label・choices・default）、印刷の待ち行列（jobs）、print で頼んだ印刷（requests: waiting / printed と jobId / cancelled）を返す。',
    'print の printer と options の名前と値は、ここにあるものだけを使うこと。',
    'よく使う key の例: PageSize、ColorModel、cupsPrintQuality、Duplex、MediaType、InputSlot。',
  ),
  print: lines(
    'アプリの印刷ダイアログを、アートボード（指定した順）か並び（ページ順。見開きは 1 ページずつ）で開く。ユーザーが印刷を頼んだときだけ使うこと。',
    'ダイアログは指定したプリンター・部数・options・ページ範囲・仕上げ方で開き、ユーザーが「印刷」を押したときだけ刷られる。',
    '返るのは印刷の依頼の id。結果は list_printers の requests で確かめる。',
    '色は RGB の PDF で送られる（グレーで刷るなら ColorModel の Gray）。印刷所に入稿するファイルは export_file で作ること。',
    '仕上げ方: trim（仕上がりで切り落とす）/ bleed（塗り足しごと。フチなしの用紙）/ marks（原寸でトンボ付き。大きい紙に刷って切る）。',
    'marks で PageSize を指定しないと、トンボ込みでページが収まる一番小さい用紙を選ぶ（A5 なら A4）。',
  ),
  cancel_print_job: '印刷待ち・印刷中の印刷を取り消す（jobId は list_printers の jobs か requests）。刷り終わったものは取り消せない。',
  list_fonts: lines(
    'このコンピューターに入っているフォントのファミリー名と太さ（100〜900、立体のみ）を返す。文字（createShape の text）の fontFamily にはここの family をそのまま使う。',
    'query で名前（日本語名を含む）を部分一致で絞り込める（例: "Zen", "ヒラギノ"）。省略するとすべて返す（数百件）。',
  ),
  outline_text: lines(
    '文字ノード（またはそれを含むグループ）を、1 文字を 1 つのパスにしたアウトラインに変える。フォントとレイアウトは書き出しと同じ（1 回のアンドゥ）。',
    '2 文字以上ならパスは文字の内容を名前にしたグループにまとまり、文字のあった重なり順に置かれる。色と不透明度は引き継がれ、文字は消える。',
    'できたものが選択され、その id が返る。',
  ),
  get_document: lines(
    '開いている文書の構造（アートボード → レイヤー → グループ → 図形）を返す。',
    '変更する前に呼んで、id と座標を確かめること。selection はユーザーが選択している図形の id。',
    'detail: "concise"（既定。id・名前・bounds・色）/ "detailed"（パスのアンカーなど全プロパティ）。',
    '座標はアートボードの左上が原点。',
    'guides は構図ガイド（ワールド座標）。',
    'アートボードに note と status（adopted / candidate / rejected）があれば先に読むこと。',
    'sequences はページの並び。items の 1 つが 1 ページ（id が 1 つ）か見開き（id が 2 つ）。',
  ),
  get_snapshot: lines(
    'アートボードを PNG 画像で返す。apply_commands の後に見た目を確認するのに使う。',
    'artboardId を省略すると、選択中の図形があるアートボード（なければ最初のアートボード）を描画する。',
    `scale を省略すると長辺 ${SNAPSHOT_FIT_SIDE}px に収まるよう縮小する（最大 ${SNAPSHOT_MAX_SIDE}px）。`,
  ),
  apply_commands: lines(
    'コマンドの列を 1 つのトランザクションとして実行する。1 つでも失敗したら何も変更されず、失敗した位置（commandIndex）と直し方（hint）が返る。',
    '1 回の呼び出しがユーザーにとって 1 回のアンドゥになるので、関連する変更はまとめて 1 回で送ること。',
    '',
    '要点:',
    '- 座標はアートボードの左上が原点。rect / ellipse の x, y は回転前の左上。rotation は中心まわりの度数（時計回り）。',
    '- 色は "#RRGGBB"。fill / stroke の null は「なし」。既定は fill #4A90D9、stroke #000000 1px。',
    '- rect / ellipse / path は blur を持てる（ガウスぼかしの標準偏差。文書の単位で CSS の blur() と同じ。0 で外す）。bounds と当たり判定はぼかす前の形。柔らかい影は、暗く半透明にしてぼかした複製を後ろに置く。PDF ではぼかした図形だけが約 350dpi の画像になる。',
    '- rect / ellipse / path の fill はグラデーションにできる: 線形 {type: "linear", angle, stops}（angle は度数。0 = 左→右、90 = 上→下）、円形 {type: "radial", cx, cy, r, stops}（cx, cy はバウンディングボックスに対する割合、r は長辺に対する割合）。stops は 2 つ以上の {offset, color, opacity}（opacity の既定 1）。黒から透明への影の例: [{offset: 0, color: "#000000", opacity: 0.5}, {offset: 1, color: "#000000", opacity: 0}]。文字の fill は単色だけ。PDF ではグラデーションの図形だけが約 350dpi の画像になる。',
    '- createShape の parentId はレイヤーかグループの id（get_document で確かめる）。',
    '- 作るコマンドに渡した id は、同じリストの後のコマンドから参照できる。',
    '- ロックされた図形（祖先がロックされているものも）は name・visible・locked しか変えられない。',
    '- path のアンカーのハンドル in / out はアンカーからの相対座標。輪郭を複数持たせると穴になる（evenodd）。',
    '- アンカーの cornerRadius は角を真円の弧で丸める（ハンドルのない角だけ）。rect の cornerRadius も同じ意味。',
    '- booleanNodes（unite / subtract / intersect / exclude / divide）: subtract は一番後ろの図形のスタイル、ほかは一番前の図形のスタイルが残り、元の図形は消える。グループはその中の図形の代わりになる（文字と画像は残る）。後ろがグループの subtract はその中の図形をそれぞれ切り抜き、色も保つ。グループを含む divide は結果を 1 つのグループにまとめる。',
    '- convertToPath は rect / ellipse をパスに変える。',
    '- 遠近は画像だけ: tiltImage（rotateX が正なら上が奥へ、rotateY が正なら右が奥へ倒れる。度数。perspective はカメラの距離で画像の長辺の倍数、既定 2.5、小さいほど強い）、distortImage（四隅を左上・右上・右下・左下の順に。凸形）、fitImageToPath（まっすぐな 4 点のパスに合わせる。パスは消える）、resetDistort。変形した画像は updateNode で移動や大きさの変更ができないが、translateNodes / resizeNodes / rotateNodes は四隅を動かす。切り抜きグループの中で傾けても切り抜きの形は傾かない。',
    '- 切り抜き: clipNodes は図形をグループにまとめ、一番前の rect / ellipse / path の内側だけを見せる（その形は描かれない）。画像を丸く切るなら楕円を前に置く。グループの clipMaskId が、順番が変わってもその形を保つ。releaseClip で普通のグループに戻る。グループの bounds は切り抜きの形のもの。',
    '- 並び（sequence）: createSequence（name と items。items の 1 つは id 1 つか、左と右の id 2 つ）、updateSequence（items は全体を置き換える＝並べ替え）、deleteSequence、addToSequence（1 ページずつ。index を省くと末尾）、removeFromSequence、setSpread（アートボードと次のページを見開きに。spread: false で戻す）。status は最終版の印ではなく、刷るものは並びに入れる。素材置き場のアートボードは入れられず、複製したアートボードは並びに入らない。書き出しは export_file の sequenceId。',
    '- 履歴のメモ: updateArtboard の note と status（adopted / candidate / rejected。null で消す）、文書には setDocumentNote。候補を作った理由と何が違うかを書いておくこと。',
    '- 文字: createShape の shape を text に。width を省くと 1 行で伸びる（autoWidth）、width を渡すと折り返す箱（autoHeight）、sizing: "fixed" は高さも固定。大きさは内容に合わせて決まる（get_document で読み直す）。fontFamily は list_fonts の family（既定 Zen Kaku Gothic New）、fontWeight は 100〜900、fontSize はアートボードの単位、lineHeight は倍数（既定 1.5）、letterSpacing は 1/1000 em、align、fill。文言は updateNode の content で変える。',
    '- duplicateNodes は同じ親の中、すぐ前に dx, dy ずらして複製する。duplicateArtboard は x, y を省くと元の右に置く。',
    '- 印刷の設定: updateArtboard の print {mmPerUnit, bleedMm, safeMm}。アートボード全体が塗り足し込みのページ（名刺を 0.1mm 単位なら 970×610 に bleedMm 3）。仕上がり線と安全線はアプリが画面に描き、書き出されないので、ガイドの図形は作らないこと。null で外す。',
    '- 構図ガイド: createGuide（kind は thirds / golden / silver（1:√2）/ spiral / silverSpiral / dynamic。artboardId を渡すとそのページの仕上がりに合わせる。x, y, width, height はワールド座標で、アートボードをまたいでもよい。corner は渦の目の位置）、updateGuide、deleteGuides。画面だけに出て書き出されない。ユーザーはガイドで構図を作るので、動かしたり消したりしないこと（ロックされたものは特に）。points は主役を置く位置。アートボードの座標にするにはアートボードの位置を引く。',
    '- 素材置き場: createArtboard / updateArtboard の kind: "reference"（null で外す）。参考画像・部品・トレース結果・色見本を置く場所で、すべての書き出しとサムネイルから外れ、名前を指定しても書き出せない。素材はまずここに置き、copyNodes（ids、parentId = デザインのレイヤー、x, y = 左上。省くと見た目の位置のまま）でデザインに複製する（元は残る）。moveToParent は見た目の位置を保ったまま移す。',
    '- 自動の付け替え: 各操作のあと、レイヤー直下の図形やグループの中心が自分のアートボードの外で別のアートボードの上にあると、見た目の位置を保ったままそのアートボードへ移る（同じアンドゥの 1 回分）。中心が自分のアートボードの中か、どのアートボードの上でもなければ移らない。',
    '- updateArtboard で x か y を変えると中身も一緒に動く。keepContentInPlace: true なら枠だけが変わる。',
    '- アンカーの編集は updateNode の props.contours に編集後の輪郭全体を渡す（rect / ellipse は同じリストの先で convertToPath）。',
    '',
    '例: [{"type": "createShape", "parentId": "layer_x", "id": "title_bg", "shape": {"type": "rect", "x": 40, "y": 40, "width": 400, "height": 120, "cornerRadius": 16, "fill": "#1E293B", "stroke": null}},',
    '{"type": "alignNodes", "ids": ["title_bg"], "mode": "centerH"}]',
  ),
  export_file: lines(
    'アートボード 1 つを PNG / JPG / SVG に、またはアートボードを PDF（1 つが 1 ページ）に書き出し、書き出したファイルの絶対パスを返す。',
    '書き出せるのは許可されたフォルダだけ（既定: ~/Documents/Vantrel Draw/exports/。ユーザーがホーム画面で追加できる）。',
    '同じ名前のファイルがあるとエラーになる。overwrite: true はユーザーが上書きしてよいと言ったときだけ使うこと。',
    '素材置き場（kind: reference）のアートボードは書き出せない。',
    'アートボードが 1 つだけの文書なら artboardId は省略できる。',
    '並び（sequence）を PDF にするなら sequenceId を指定する（ページ順）。',
    'PDF のページの大きさと塗り足しはアートボードの print の設定から決まる。文字はアウトラインになり、トンボは付かない。',
    'colorMode: cmyk（Japan Color 2001 Coated に変換。印刷所向け）か rgb。既定では、すべてのページに print があり CMYK のプロファイルが見つかれば cmyk、ほかは rgb。',
  ),
  focus_view: lines(
    '指定したアートボード・図形が画面に収まるように、アプリの表示を拡大・スクロールする（文書は変更しない・履歴にも積まない）。',
    'ユーザーに見てほしい箇所を作ったり変えたりしたあとに呼ぶ。複数のアートボードを並べて比べてほしいときは artboardIds に全部渡す。',
    'nodeIds を渡すとその図形を、artboardIds が 1 つだけならそのアートボードを選択状態にする（右パネルにメモが出る）。',
  ),
  undo: '直前の変更を 1 つ取り消す。ユーザー自身の操作も同じ履歴に入っている点に注意（自分の変更を戻すときだけ使う）。',
  redo: 'undo で取り消した変更をやり直す。',
} as const;
